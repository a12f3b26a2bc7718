// The part of libcurl's interface this program calls, with libcurl itself loaded on the first
// call rather than by the dynamic loader at start-up. Only service calls and the update check
// use it, and its chain of libraries (LDAP, SASL, SSH, RTMP, GnuTLS and the rest) made every
// start wait for their relocation before the window could open.
//
// The definitions below take the place of libcurl's own at link time (the program is not linked
// against libcurl) and forward to the library's functions, looked up once. When the library
// cannot be loaded, each call answers as libcurl does when it cannot start: an error code or no
// handle.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The soname of libcurl's ABI, the same for every release that has it.
constexpr const char* kLibrary = "libcurl.so.4";

// Every libcurl function this program calls, by its name after "curl_".
#define VUR_ROVU_CURL_FUNCTIONS(X) \
  X(global_init)                   \
  X(easy_init)                     \
  X(easy_setopt)                   \
  X(easy_perform)                  \
  X(easy_cleanup)                  \
  X(easy_getinfo)                  \
  X(easy_strerror)                 \
  X(easy_pause)                    \
  X(slist_append)                  \
  X(slist_free_all)                \
  X(version_info)                  \
  X(free)                          \
  X(url)                           \
  X(url_cleanup)                   \
  X(url_set)                       \
  X(url_get)                       \
  X(multi_init)                    \
  X(multi_add_handle)              \
  X(multi_remove_handle)           \
  X(multi_perform)                 \
  X(multi_poll)                    \
  X(multi_info_read)               \
  X(multi_cleanup)                 \
  X(multi_wakeup)

struct Api {
  bool loaded = false;
#define VUR_ROVU_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  VUR_ROVU_CURL_FUNCTIONS(VUR_ROVU_CURL_POINTER)
#undef VUR_ROVU_CURL_POINTER
};

template <typename Function>
bool look_up(void* library, const char* name, Function& out) {
  void* found = dlsym(library, name);
  out = reinterpret_cast<Function>(found);
  return found != nullptr;
}

Api load() {
  Api api;
  // Never closed: the library stays for the rest of the process, as if it had been linked.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", kLibrary, dlerror());
    return api;
  }
  bool all = true;
#define VUR_ROVU_CURL_LOOK_UP(name) all &= look_up(library, "curl_" #name, api.name);
  VUR_ROVU_CURL_FUNCTIONS(VUR_ROVU_CURL_LOOK_UP)
#undef VUR_ROVU_CURL_LOOK_UP
  if (!all) {
    std::fprintf(stderr, "%s lacks functions this program calls\n", kLibrary);
    return Api{};
  }
  api.loaded = true;
  return api;
}

const Api& api() {
  static std::once_flag once;
  static Api loaded;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) { return api().loaded ? api().easy_init() : nullptr; }

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = api().easy_setopt(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = api().easy_setopt(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = api().easy_setopt(curl, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = api().easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    result = api().easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* curl) {
  return api().loaded ? api().easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (api().loaded) api().easy_cleanup(curl);
}

// Every kind of information is answered through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode result = api().easy_getinfo(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  return api().loaded ? api().easy_strerror(code) : "libcurl could not be loaded";
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
  return api().loaded ? api().easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
  return api().loaded ? api().slist_append(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (api().loaded) api().slist_free_all(list);
}

curl_version_info_data* curl_version_info(CURLversion version) {
  return api().loaded ? api().version_info(version) : nullptr;
}

void curl_free(void* p) {
  if (api().loaded) api().free(p);
}

CURLU* curl_url(void) { return api().loaded ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
  if (api().loaded) api().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return api().loaded ? api().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return api().loaded ? api().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM* curl_multi_init(void) { return api().loaded ? api().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return api().loaded ? api().multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return api().loaded ? api().multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return api().loaded ? api().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  return api().loaded ? api().multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret)
                      : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
  return api().loaded ? api().multi_info_read(multi, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return api().loaded ? api().multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  return api().loaded ? api().multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
