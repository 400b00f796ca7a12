# zorvo_version_definitions(<target> <prefix> <version>): hands a four-part
# version (1.2.3.4) to the target's sources, its version resource among them,
# as <prefix>_MAJOR, <prefix>_MINOR, <prefix>_PATCH and <prefix>_BUILD.
function(zorvo_version_definitions target prefix version)
    string(REPLACE "." ";" parts "${version}")
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    list(GET parts 3 build)
    target_compile_definitions(${target} PRIVATE
        ${prefix}_MAJOR=${major}
        ${prefix}_MINOR=${minor}
        ${prefix}_PATCH=${patch}
        ${prefix}_BUILD=${build})
endfunction()
