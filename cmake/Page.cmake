# The page build output (ui/ builds it into dist/) is compiled into the launcher and into the
# start-up benchmark; both take the same files, checked and packed the same way.
set(NB_PAGE_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "The page build output compiled into the launcher")
set(NB_PAGE_FILES index.html app.js app.css)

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
    add_custom_command(
        OUTPUT ${output}
        COMMAND nb_embed ${output} ${NB_PAGE_DIR} ${NB_PAGE_FILES}
        DEPENDS nb_embed ${paths}
        COMMENT "${comment}")
endfunction()
