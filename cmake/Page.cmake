# The page build output (ui/ builds it into dist/) is compiled into the launcher and into the
# start-up benchmark; both take the same files, checked and packed the same way.
set(NB_PAGE_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "The page build output compiled into the launcher")
set(NB_PAGE_FILES index.html app.js app.css)
# A build for another system (the macOS check's builds on Linux) cannot run the nb_embed it
# compiles; it names a host-built nb_embed here instead.
set(NB_HOST_EMBED "" CACHE FILEPATH "An nb_embed that runs on the building machine (cross builds)")

# Packs the page into the C++ source `output` with the launcher's nb_embed tool. A missing page
# file stops the configure at once, naming the command that builds the page, rather than
# failing later in the build.
function(nb_embed_page output comment)
    set(paths "")
    foreach(file ${NB_PAGE_FILES})
        if(NOT EXISTS ${NB_PAGE_DIR}/${file})
            message(FATAL_ERROR "the page is not built: ${NB_PAGE_DIR}/${file} is missing (run: cd ui && npm ci && npm run build)")
        endif()
        list(APPEND paths ${NB_PAGE_DIR}/${file})
    endforeach()
    set(tool nb_embed)
    if(NB_HOST_EMBED)
        set(tool ${NB_HOST_EMBED})
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${tool} ${output} ${NB_PAGE_DIR} ${NB_PAGE_FILES}
        DEPENDS ${tool} ${paths}
        COMMENT "${comment}")
endfunction()
