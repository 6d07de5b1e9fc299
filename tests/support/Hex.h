#pragma once
// Bytes written as the monitor shows them, "01 03 00 00": how tests spell frames. Text that is
// not pairs of hex digits between single blanks fails the test; empty text is no bytes.

#include <gtest/gtest.h>

#include <string_view>

#include "Module1.h"

inline ByteArray Hex(std::string_view text) {
    if (text.empty())
        return {};
    auto bytes = Module1::GetByteArrForHexString(text, " ");
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(ByteArray{});
}
