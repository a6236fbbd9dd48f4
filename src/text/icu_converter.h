// ICU converters as the text layer opens them; internal to the text layer.
#pragma once

#include <unicode/ucnv.h>

#include <memory>

namespace velmora::detail {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for the charset `name` that writes "?" for every character the charset cannot hold
// and U+FFFD for malformed input; null when ICU does not know the name.
ConverterPtr OpenConverter(const char* name);

}  // namespace velmora::detail
