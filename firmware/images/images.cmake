# Stand-in firmware images of the two downloaders, made at build time with srec_cat (Debian
# srecord). We have no camera firmware: the images have the files' exact form (record types,
# lengths, line ends, checksums, sizes) and carry the shipped version texts in their first six
# bytes, where the cameras read a code's version from; their data are text patterns.
#
#   <dir>/2K/main.s19 boot.s19 xilinx.hex camlist.txt    (romload_2K)
#   <dir>/Jx/...                                          (romload_Jx)
#
# Main and boot code: one S0 header ("MainSmall"/"BootSmall", a blank, two zero bytes), S3 data
# records of 28 bytes (shorter at the end of each memory segment), S5 record count, S7 start
# address. FPGA configuration: Intel HEX starting with the extended segment address 0, records of
# 16 bytes, end record. Every line ends in CR LF.
find_program(KMV_SREC_CAT srec_cat REQUIRED)

set(ROMLOAD_IMAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/images CACHE INTERNAL "Stand-in firmware images of the downloaders")

# romload_srecords(<output> <header> <start address> <version> <segment>...)
# Each segment is "<first address>:<end address>:<pattern>"; the first begins with the version text.
function(romload_srecords output header start version)
  set(gen)
  set(first TRUE)
  foreach(segment ${ARGN})
    string(REPLACE ":" ";" parts "${segment}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    list(GET parts 2 pattern)
    if(first)
      math(EXPR after "${from} + 6" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND gen -generate ${from} ${after} -repeat-string ${version})
      set(from ${after})
      set(first FALSE)
    endif()
    list(APPEND gen -generate ${from} ${to} -repeat-string ${pattern})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KMV_SREC_CAT} ${gen} -o ${output} -motorola -address-length=4 -obs 28 -output-block-packing
            -header "${header}%00%00" -execution-start-address ${start} -line-termination=crlf
    COMMENT "Stand-in firmware image ${output}"
    VERBATIM)
endfunction()

# romload_intelhex(<output> <length> <pattern>)
function(romload_intelhex output length pattern)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KMV_SREC_CAT} -generate 0 ${length} -repeat-string ${pattern} -o ${output} -intel -address-length=3
            -obs 16 -line-termination=crlf
    COMMENT "Stand-in FPGA configuration ${output}"
    VERBATIM)
endfunction()

function(romload_camlist output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUT=${output} -P ${CMAKE_CURRENT_LIST_DIR}/make_camlist.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_camlist.cmake
    COMMENT "Camera list ${output}"
    VERBATIM)
endfunction()

# romload_2K: main code 279,368 bytes in 3,885 lines from 20000h; boot code 38,508 bytes in 540
# lines at A0000000h; FPGA 33,690 bytes in 750 lines.
set(d ${ROMLOAD_IMAGE_DIR}/2K)
file(MAKE_DIRECTORY ${d})
romload_srecords(${d}/main.s19 "MainSmall " 0x00020000 V00.53
  "0x00020000:0x00037EB7:KMV 2K main code, a stand-in image - not firmware of any camera. "
  "0x00038000:0x0003A0B7:segment two of the KMV 2K main stand-in "
  "0x0003C000:0x0003C55F:segment three, KMV 2K main "
  "0x0003E000:0x0003E367:segment four, 2K main ")
romload_srecords(${d}/boot.s19 "BootSmall " 0xA0000000 V00.40
  "0xA0000000:0xA000369A:KMV 2K boot code stand-in, segment one. "
  "0xA0004000:0xA000421A:2K boot segment two "
  "0xA0005000:0xA0005102:2K boot three "
  "0xA0006000:0xA0006076:boot four "
  "0xA0007000:0xA0007022:five ")
romload_intelhex(${d}/xilinx.hex 0x2EC0 "KMV2k33r1 FPGA configuration stand-in. ")
romload_camlist(${d}/camlist.txt)
set(ROMLOAD_IMAGES_2K ${d}/main.s19 ${d}/boot.s19 ${d}/xilinx.hex ${d}/camlist.txt)

# romload_Jx: main code 208,256 bytes in 2,896 lines; boot code 38,604 bytes in 540 lines; FPGA
# 53,464 bytes in 1,190 lines; the same camera list.
set(d ${ROMLOAD_IMAGE_DIR}/Jx)
file(MAKE_DIRECTORY ${d})
romload_srecords(${d}/main.s19 "MainSmall " 0x00010000 V02.60
  "0x00010000:0x00023226:EKMV main code, a stand-in image - not firmware of any camera. "
  "0x00030000:0x00030A12:segment two of the EKMV main stand-in ")
romload_srecords(${d}/boot.s19 "BootSmall " 0xA0000000 V01.87
  "0xA0000000:0xA000369B:EKMV boot code stand-in, segment one. "
  "0xA0004000:0xA0004333:EKMV boot segment two "
  "0xA0005000:0xA00050B0:boot three ")
romload_intelhex(${d}/xilinx.hex 0x4A33 "KMV1v9r1 FPGA configuration stand-in, EKMV. ")
romload_camlist(${d}/camlist.txt)
set(ROMLOAD_IMAGES_JX ${d}/main.s19 ${d}/boot.s19 ${d}/xilinx.hex ${d}/camlist.txt)

add_custom_target(romload_images DEPENDS ${ROMLOAD_IMAGES_2K} ${ROMLOAD_IMAGES_JX})
