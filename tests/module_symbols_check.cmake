# Lists the module's symbols with nm (demangled) and fails when any of the
# functions kept for tests and tools is among them.
#   cmake -DNM=nm -DMODULE=libplakt.so -P module_symbols_check.cmake
execute_process(COMMAND ${NM} -C ${MODULE} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm ${MODULE} failed: ${errors}")
endif()
set(found "")
foreach(name readPixel readBitmap decompressBitmap writeBmpImage decodeByteRuns decodeTwelveBitWords
        decodeSixteenBitWords decodeTwentyFourBitPixels decodeThirtyTwoBitNoAlpha decodeThirtyTwoBitWithAlpha
        decoderFor countBitmaps decodeCodedData streamPlainData)
  if(symbols MATCHES "plakt::${name}\\(")
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the module holds test-only functions: ${found}")
endif()
# The check itself would pass on an empty listing: the exports must be there.
if(NOT symbols MATCHES "GetFile")
  message(FATAL_ERROR "nm shows no GetFile in ${MODULE}: the listing is not the module's")
endif()
message(STATUS "none of the test-only functions is in ${MODULE}")
