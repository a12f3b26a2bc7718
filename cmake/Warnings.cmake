# vur_rovu_warnings(<target>): the project's warning set on one target.
function(vur_rovu_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
  if(VUR_ROVU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
