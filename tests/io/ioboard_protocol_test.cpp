/*
 * Exercises the sentence layer from both sides: bodies are framed into bytes, and bytes are fed
 * one at a time to a framer whose accepted sentences are collected. The longest test inputs are
 * built with the framing function itself, so the literal strings in the first test anchor the
 * later ones. Image length and checksum are checked on a buffer in memory.
 */
#include "io/ioboard_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string framed(const std::string& body) {
    char out[2048];
    const size_t n = ioboard_sentence_frame(out, sizeof out, body.c_str());
    return std::string(out, n);
}

// A sentence with n characters after the "$", checksum included.
// Made in one piece: a concatenation gave GCC 12 at -O3 a copy it could not prove apart.
std::string of_length(size_t n) {
    // The star and two digits add three characters, so a body of "$" and n - 3 letters ends with n
    // after the "$". n must be at least 3, or front() has nothing to refer to.
    std::string body(n - 2, 'A');
    body.front() = '$';
    return framed(body);
}

std::vector<std::string> feed(const std::string& bytes) {
    SentenceFramer f;
    std::vector<std::string> out;
    for (char c : bytes) {
        if (ioboard_framer_feed(&f, static_cast<uint8_t>(c))) out.emplace_back(f.text);
    }
    return out;
}

TEST(IoboardSentence, FrameAppendsTheSumInUpperCaseAndACarriageReturn) {
    EXPECT_EQ(framed("$T,1"), "$T,1*FF\r");  // 0x24 + 0x54 + 0x2C + 0x31 + 0x2A = 0xFF
    EXPECT_EQ(framed("$x"), "$x*C6\r");
    // The sum wraps at one byte: this body and the star add up to 0x1B5, sent as B5.
    EXPECT_EQ(framed("$M,02,00"), "$M,02,00*B5\r");
    char tiny[8];
    EXPECT_EQ(ioboard_sentence_frame(tiny, sizeof tiny, "$M,02,00"), 0u);
}

TEST(IoboardSentence, FramingAndChecksumRules) {
    const std::string s1021 = of_length(IOBOARD_SENTENCE_MAX);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> sentences;
        bool overrun;
    };
    // The case shorter than five has a correct sum, "$*4E", so its length alone rejects it.
    const Case cases[] = {
        {"plain", "$W*A5\r", {"$W*A5"}, false},
        {"lower-case digits", "$W,m,07*d1\r", {"$W,m,07*d1"}, false},
        {"wrong sum", "$W*A6\r", {}, false},
        {"no star", "$W,A5\r", {}, false},
        {"digits not hex", "$W*G5\r", {}, false},
        {"shorter than five", framed("$"), {}, false},
        {"dollar restarts", "$L,0$W*A5\r", {"$W*A5"}, false},
        {"zero byte drops",
         std::string("$W*A\0"
                     "5\r",
                     6),
         {},
         false},
        {"noise and bare CR outside", "xx\r\n$W*A5\r\r", {"$W*A5"}, false},
        {"1021 characters fit", s1021, {s1021.substr(0, s1021.size() - 1)}, false},
        {"the 1022nd overruns", of_length(IOBOARD_SENTENCE_MAX + 1) + "$W*A5\r", {"$W*A5"}, true},
        {"back to back", "$x*C6\r$T,1*FF\r", {"$x*C6", "$T,1*FF"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const std::vector<std::string> got = feed(c.bytes);
        // Capture ends before the comparisons, since gtest prints failures to stdout too.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.sentences);
        EXPECT_EQ(printed, c.overrun ? "I/O Board: Sentence buffer overrun!\n" : "");
    }
}

TEST(IoboardSentence, ImageChecksumAndTrailerLength) {
    std::vector<uint8_t> image(IOBOARD_IMAGE_SIZE, 0xFF);
    image[IOBOARD_TRAILER_LENGTH] = 0x7D;
    image[IOBOARD_TRAILER_LENGTH + 1] = 0xFB;
    EXPECT_EQ(ioboard_image_length(image.data()), 0x7DFB);
    EXPECT_EQ(ioboard_image_checksum(image.data(), 0), 0);
    // 300 * 255 is 76500 or 0x12AD4, so this also proves the cut to 16 bits, 0x2AD4.
    EXPECT_EQ(ioboard_image_checksum(image.data(), 300), (300 * 0xFF) & 0xFFFF);
}

}  // namespace
