# Writes OUTPUT: a C++ source holding the PEM text of the public root certificates in ROOTS_DIR
# (one .crt file each, the distribution's Mozilla set), or in ROOTS_FILE when no folder is given.
# Run as `cmake -DROOTS_DIR=... -DROOTS_FILE=... -DOUTPUT=... -P embed_roots.cmake`.
set(pem "")
set(count 0)
if(ROOTS_DIR)
  file(GLOB certs LIST_DIRECTORIES false "${ROOTS_DIR}/*.crt")
  list(SORT certs)
  foreach(cert IN LISTS certs)
    file(READ "${cert}" text)
    string(APPEND pem "${text}")
    if(NOT pem MATCHES "\n$")
      string(APPEND pem "\n")
    endif()
  endforeach()
else()
  file(READ "${ROOTS_FILE}" pem)
endif()
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----" found "${pem}")
list(LENGTH found count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates found")
endif()

# A byte array rather than a string literal: the text is far beyond the literal length that
# compilers must accept.
file(WRITE "${OUTPUT}.tmp" "${pem}")
file(READ "${OUTPUT}.tmp" hex HEX)
file(REMOVE "${OUTPUT}.tmp")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// Generated at build time from the distribution's Mozilla root certificate set. Do not edit.
#include \"root_certificates.hpp\"

namespace vur_rovu::desktop::http {
namespace {
const unsigned char kRootsPem[] = {
${bytes}};
}  // namespace

std::span<const unsigned char> builtin_root_certificates() { return kRootsPem; }
std::size_t builtin_root_certificate_count() { return ${count}; }

}  // namespace vur_rovu::desktop::http
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
