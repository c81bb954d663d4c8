# qv2_include_root(target folder...): the target's public headers, the
# top-level headers of each folder (named from the project root, as the
# sources spell them: "platform", "tools/ditto"), made reachable through an
# include root of the target's own in the build tree. Whoever links the target
# finds "folder/X.h" there and nothing else: no sub-folder, no other folder,
# no way up into the source tree.
#
# Each entry is a one-line header that includes the real one by its full
# path, not a link to it: the compiler then opens the header where it lives,
# so what it writes down about it (debug information, the sanitizers' source
# locations, __FILE__) names the source tree, never the build tree. An entry
# is rewritten only when it changes, so a configure rebuilds nothing; a new
# header re-runs the configure, and a removed one loses its entry.
function(qv2_include_root target)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  set(entries "")
  foreach(folder IN LISTS ARGN)
    file(GLOB headers RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${folder}/*.h")
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT "${root}/${header}"
           CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n" @ONLY)
      list(APPEND entries "${header}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE present RELATIVE "${root}" "${root}/*")
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST entries)
      file(REMOVE "${root}/${entry}")
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
