# Assembles each .psh given and adds the embedded byte strings to target: shader "name.psh"
# becomes the array kShader_name (header "name.psh.h") in the target's build folder.
function(vrx_embed_shaders target)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
    file(MAKE_DIRECTORY ${out_dir})
    foreach(psh ${ARGN})
        get_filename_component(name ${psh} NAME_WE)
        get_filename_component(full ${psh} ABSOLUTE)
        set(header ${out_dir}/${name}.psh.h)
        set(source ${out_dir}/${name}.psh.cpp)
        add_custom_command(OUTPUT ${header} ${source}
            COMMAND vrxpsasm ${full} kShader_${name} ${header} ${source}
            DEPENDS vrxpsasm ${full}
            COMMENT "Assembling ${name}.psh")
        target_sources(${target} PRIVATE ${source} ${header})
    endforeach()
    target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
