// The programs' Japanese texts: each Shift_JIS form says exactly what its UTF-8 form says.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "extract/console_text.h"

namespace {

TEST(ConsoleText, ShiftJisAndUtf8FormsHoldTheSameText) {
    iconv_t convert = iconv_open("UTF-8", "SHIFT_JIS");
    // iconv_open returns (iconv_t)-1 for an unsupported conversion; the test stops rather than use
    // that handle.
    ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1)) << "no Shift_JIS converter";
    for (const ConsoleText& text : kAllConsoleTexts) {
        std::string in = text.shift_jis;
        // Each Shift_JIS byte yields at most three UTF-8 bytes, so four times the input size fits
        // in one call.
        std::string out(4 * in.size(), '\0');
        char* in_at = &in[0];
        char* out_at = &out[0];
        std::size_t in_left = in.size(), out_left = out.size();
        ASSERT_NE(iconv(convert, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
            << text.utf8;
        // out_left now counts the unused bytes, so trimming them leaves just the converted text.
        out.resize(out.size() - out_left);
        EXPECT_EQ(out, text.utf8);
    }
    iconv_close(convert);
}

}  // namespace
