# The pictures as the programs carry them, toolkit-free (drawn_pictures.h): a library over the
# files quellpad-draw-pictures wrote into FOLDER (drawn_pictures.bin and
# drawn_pictures_index.inc), with the placement of the files for the object format of the
# system the program is for: elf (Linux) or pe (Windows), and their decoder (png_decode.h). Finding a picture in the index
# (drawn_pictures_lookup.cpp) comes with the drawing code on Linux and is added by the Windows
# window.
function(quellpad_add_drawn_pictures target folder format)
  set(here ${PROJECT_SOURCE_DIR}/src/ui)
  set(section ${here}/drawn_pictures_section_${format}.cpp)
  add_library(${target} STATIC ${here}/drawn_pictures.cpp ${here}/drawn_pictures.h
              ${section} ${folder}/drawn_pictures_index.inc
              ${here}/png_decode.cpp ${here}/png_decode.h)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src PRIVATE ${folder})
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  # The assembler finds drawn_pictures.bin here; the objects are built anew when the files
  # change.
  set_source_files_properties(${here}/drawn_pictures.cpp ${section} TARGET_DIRECTORY ${target}
    PROPERTIES
    COMPILE_OPTIONS "-Wa,-I${folder}"
    OBJECT_DEPENDS "${folder}/drawn_pictures.bin;${folder}/drawn_pictures_index.inc")
endfunction()
