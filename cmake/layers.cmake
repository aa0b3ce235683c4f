# The engine's layers, lowest first, each with the layers it stands on
# directly ("layer:below,below"). This table is the one list of them: the
# top-level build adds the folders in this order, every layer's library links
# what it names, the module's size-built copy of the engine takes its sources
# from it, and each layer may include the headers of the layers below it and
# of no other folder.
set(quillo_layer_table
    "platform"
    "crypto:platform"
    "unpack:crypto"
    "archive:unpack"
    "extract:archive"
    "pe:platform"
    "pack:archive")

# QUILLO_ENGINE_LAYERS: the names, lowest first. QUILLO_LAYER_<name>_USES:
# the layers it links directly. QUILLO_LAYER_<name>_SEES: the layers whose
# headers it may include (itself and everything below it), lowest first.
# QUILLO_ENGINE_LIBRARIES: every layer's library, highest first.
set(QUILLO_ENGINE_LAYERS)
set(QUILLO_ENGINE_LIBRARIES)
foreach(entry ${quillo_layer_table})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 layer)
  set(uses)
  list(LENGTH parts count)
  if(count GREATER 1)
    list(GET parts 1 below)
    string(REPLACE "," ";" uses "${below}")
  endif()
  set(sees)
  foreach(used ${uses})
    if(NOT used IN_LIST QUILLO_ENGINE_LAYERS)
      message(FATAL_ERROR "cmake/layers.cmake: ${layer} stands on ${used}, which is not a layer below it")
    endif()
    list(APPEND sees ${QUILLO_LAYER_${used}_SEES})
  endforeach()
  list(APPEND sees ${layer})
  # Lowest first, each once: the order of the table.
  set(ordered)
  foreach(known ${QUILLO_ENGINE_LAYERS} ${layer})
    if(known IN_LIST sees)
      list(APPEND ordered ${known})
    endif()
  endforeach()
  set(QUILLO_LAYER_${layer}_USES ${uses})
  set(QUILLO_LAYER_${layer}_SEES ${ordered})
  list(APPEND QUILLO_ENGINE_LAYERS ${layer})
  list(PREPEND QUILLO_ENGINE_LIBRARIES q_${layer})
endforeach()

# Each layer compiles against a folder of its own in the build tree that
# holds links to the source folders it may see, and nothing else: an include
# of a higher layer's header is "no such file" at once, in every build.
function(quillo_layer_include_dir layer out)
  set(dir ${PROJECT_BINARY_DIR}/layer_include/${layer})
  foreach(seen ${QUILLO_LAYER_${layer}_SEES})
    if(NOT IS_SYMLINK ${dir}/${seen})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${dir}/${seen} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The same rule read from the sources when the tree is configured, so that
# a header nobody compiles yet, or a path that climbs out of the folder
# ("../"), is caught too, and the message names the line.
function(quillo_check_layer_includes layer)
  file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/${layer}/*.h ${PROJECT_SOURCE_DIR}/${layer}/*.cpp)
  file(GLOB top_dirs LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  set(faults)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]*" first "${included}")
      if(included MATCHES "^\\.\\./" OR (included MATCHES "/" AND first IN_LIST top_dirs
                                         AND NOT first IN_LIST QUILLO_LAYER_${layer}_SEES))
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        string(APPEND faults "\n  ${shown}: #include \"${included}\"")
      endif()
    endforeach()
  endforeach()
  if(faults)
    string(REPLACE ";" ", " seen "${QUILLO_LAYER_${layer}_SEES}")
    message(FATAL_ERROR "${layer}/ may include only the headers of ${seen} (cmake/layers.cmake); "
                        "these reach elsewhere:${faults}")
  endif()
endfunction()
