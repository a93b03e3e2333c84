# Writes a C++ file holding one file's bytes as a constant array, for the engine's assets that are
# compiled in: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -DNAMESPACE=ns -P embed-bytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n#include <span>\n\nnamespace ${NAMESPACE} {\n\nnamespace {\nconst unsigned char kBytes[${size}] = {\n${bytes}\n};\n}\n\nstd::span<const unsigned char> ${SYMBOL}() { return {kBytes, ${size}}; }\n\n} // namespace ${NAMESPACE}\n")
