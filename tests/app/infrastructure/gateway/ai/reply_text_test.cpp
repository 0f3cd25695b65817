/*
 * Pins down how gateway answers turn into text, a duration or events. The text functions and the
 * duration reader are plain calls compared with fixed results, so their cases don't depend on
 * order. The event reader keeps an unfinished line between calls, so its test feeds blocks in
 * sequence and then flushes. The Ogg cases build their own checksummed pages through a helper.
 */
#include "app/infrastructure/gateway/ai/ogg_duration.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/gateway/ai/sse_lines.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"

#include "tests/support/ogg_checksum.h"

#include <gtest/gtest.h>

using namespace lintra;
using json = nlohmann::ordered_json;

namespace {

TEST(ExtractActionTextTest, EachActionHasItsField) {
    struct Case {
        const char* action;
        json output;
        const char* text;
    };
    // With both fields present, translate takes its own and ignores "text". A batch keeps a
    // segment that is an object with a numeric "i" and a non-empty text, so three of the four
    // entries below drop out.
    const std::vector<Case> cases = {
        {"translate", {{"translated_text", "hola"}, {"text", "x"}}, "hola"},
        {"translateInterim", {{"translated_text", "ho"}}, "ho"},
        {"selfcheck", {{"corrected_text", "fixed"}}, "fixed"},
        {"summary", {{"summary_text", "short"}}, "short"},
        {"vexa", {{"response_text", "<vexa_response>hi</vexa_response>"}}, "<vexa_response>hi</vexa_response>"},
        {"teach", {{"response_text", "lesson"}}, "lesson"},
        {"transcribe", {{"text", "heard"}}, "heard"},
        {"translate", json::object(), ""},
        {"polish", {{"polished_text", "neat"}}, "neat"},
        {"polish", {{"text", 42}}, "42"},
        {"polish", {{"other", "x"}}, ""},
        {"translateBatch",
         {{"segments", {{{"i", 0}, {"text", "a"}}, {{"i", "1"}, {"text", "b"}}, {{"i", 2}, {"text", ""}}, "junk"}}},
         "<seg i=\"0\">a</seg>\n"},
        {"translateBatch", {{"segments", "none"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extractActionText(c.action, c.output), c.text) << c.action << " " << c.output.dump();
    // A number in the main field throws here, whereas the polish case above turns the 42 in "text"
    // into a string.
    EXPECT_THROW(extractActionText("translate", {{"translated_text", 5}}), AnswerShapeError);
}

TEST(ReplyTagsTest, VisibleTextOfAssistantReplies) {
    EXPECT_EQ(parseTag("x <vexa_response a=1> hi </vexa_response> y", "vexa_response"), "hi");
    // An element left open ends at the vexa_comm_end tag or else at the end of the text. An
    // opening tag that lacks its ">" yields nothing.
    EXPECT_EQ(parseTag("<vexa_response>still open <vexa_comm_end>", "vexa_response"), "still open");
    EXPECT_EQ(parseTag("<vexa_response>to the end ", "vexa_response"), "to the end");
    EXPECT_EQ(parseTag("<vexa_response", "vexa_response"), "");
    EXPECT_EQ(parseTag("no tag", "vexa_response"), "");

    EXPECT_EQ(visibleResponseText("<vexa_response> Answer </vexa_response><vexa_comm_end>bye</vexa_comm_end>"), "Answer");
    EXPECT_EQ(visibleResponseText("Plain <vexa_comm_end x>closing</vexa_comm_end > text"), "Plain  text");
    EXPECT_EQ(visibleResponseText("<vexa_response></vexa_response> only scaffold </vexa_comm_end>"), "only scaffold");

    // Empty means a closed element holding only white space; a missing or still open element does
    // not count.
    EXPECT_TRUE(isEmptyAnswer("<vexa_response> \n </vexa_response>"));
    EXPECT_FALSE(isEmptyAnswer("<vexa_response>x</vexa_response>"));
    EXPECT_FALSE(isEmptyAnswer("no element at all"));
    EXPECT_FALSE(isEmptyAnswer("<vexa_response> open"));
}

TEST(ReplyTagsTest, StreamPreviewDropsAPartialTag) {
    // A tag cut off at the end is hidden in either letter case, while a lone "<" in prose stays.
    // The 21-character preamble is shown rather than the 5-character answer that has just begun.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Thinking about it <vexa_res", "Thinking about it"},
        {"Thinking about it </VEXA_RESP", "Thinking about it"},
        {"a < b", "a < b"},
        {"<vexa_response>The answer grows", "The answer grows"},
        {"A long preamble first <vexa_response>short", "A long preamble first"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vexaStreamPreview(in), out) << in.toStdString();
}

TEST(TextHelpersTest, LettersDigitsRepetitionsAndChanges) {
    // A, b and 1 make three, and the three multi-byte characters add one each, even the four-byte
    // one that QString stores as two code units.
    EXPECT_EQ(alnumCount(QString::fromUtf8("Ab 1 ! \xE4\xB8\xAD \xF0\x9D\x90\x80 \xD9\xA3")), 6);
    EXPECT_FALSE(hasTranslatableText(" ?! … "));
    EXPECT_TRUE(hasTranslatableText("..3"));

    // Six copies of "ab" shrink to one copy plus two characters of the next.
    EXPECT_EQ(removeRepetitions("abababababab", 3), "abab");
    EXPECT_EQ(removeRepetitions("aaaaaaa", 3), "aaa");
    EXPECT_EQ(removeRepetitions("no no no repeats here", 3), "no no no repeats here");
    EXPECT_EQ(removeRepetitions("ha\nha\nha\nha\nha\n", 3), "ha\nha\nha\nha\nha\n");
    // The unit once more and the first two characters of its next copy.
    EXPECT_EQ(removeRepetitions("well well well well well done", 3), "well wedone");
    EXPECT_EQ(removeRepetitions("aaaaaa", 1), "aaa");  // a unit cut to its own length ends the loop

    // The result is what the new text holds between the common prefix and the common suffix:
    // "hello" and " world" leave the comma.
    EXPECT_EQ(findChangedPart("hello world", "hello, world"), ",");
    EXPECT_EQ(findChangedPart("same", "same"), "");
    EXPECT_EQ(findChangedPart("prefix and more", "prefix"), "");
    EXPECT_EQ(findChangedPart("abc", "abXYc"), "XY");
    EXPECT_EQ(findChangedPart("", "new"), "new");
    // The prefix already covers three letters, so the suffix must not claim them again, and one
    // "a" remains.
    EXPECT_EQ(findChangedPart("aaa", "aaaa"), "a");
}

// Builds a page with one segment, whose body length must fit the single size byte. The granule is
// written as eight little-endian bytes: 48'000 (0xBB80) starts 80 BB, and -1 becomes eight FF
// bytes. The checksum comes last because it covers the whole page.
QByteArray oggPage(std::int64_t granule, const QByteArray& body = "data") {
    QByteArray page("OggS");
    page += char(0);
    page += char(4);
    for (int i = 0; i < 8; ++i) page += char((static_cast<std::uint64_t>(granule) >> (8 * i)) & 0xFF);
    page += QByteArray(12, '\x01');  // serial, sequence, checksum
    page += char(1);                  // one segment
    page += char(body.size());
    return lintra::test::withOggChecksum(page + body);
}

TEST(OggDurationTest, ReadsTheLastPagesGranule) {
    // Opus granules count 48'000 a second, so the last page's 96'000 gives 2.0 s; the filler
    // around the pages is skipped.
    const QByteArray twoSeconds = QByteArray(100, 'x') + oggPage(48'000) + QByteArray(50, 'y') + oggPage(96'000);
    ASSERT_TRUE(oggOpusDurationSeconds(twoSeconds));
    EXPECT_DOUBLE_EQ(*oggOpusDurationSeconds(twoSeconds), 2.0);
    EXPECT_EQ(oggOpusDurationSeconds(oggPage(0)), std::nullopt);
    EXPECT_EQ(oggOpusDurationSeconds(oggPage(-1)), std::nullopt);
    EXPECT_EQ(oggOpusDurationSeconds(QByteArray(200, 'z')), std::nullopt);
    EXPECT_EQ(oggOpusDurationSeconds(QByteArray("OggS")), std::nullopt);
    // Only pages whose checksum holds count: a damaged last page, or the capture pattern and a
    // granule inside audio data, leave the last sound page's position.
    QByteArray damaged = oggPage(48'000) + oggPage(96'000);
    // Changes a body byte after the checksum was set, so the reader falls back to the page at
    // 48'000, which is 1.0 s.
    damaged[damaged.size() - 2] = 'X';
    EXPECT_DOUBLE_EQ(oggOpusDurationSeconds(damaged).value_or(0), 1.0);
    // The explicit lengths matter: without them QByteArray would stop at the first zero byte of
    // each literal.
    const QByteArray fake = QByteArray("OggS\0\4", 6) + QByteArray("\x00\x00\x00\x10\x00\x00\x00\x00", 8) + QByteArray(20, '\0');
    EXPECT_DOUBLE_EQ(oggOpusDurationSeconds(oggPage(48'000) + oggPage(96'000, "xx" + fake)).value_or(0), 2.0);
    // A tail that begins inside a page finds the pages after it, also past a stray capture pattern
    // whose header claims more bytes than are left.
    EXPECT_DOUBLE_EQ(oggOpusDurationSeconds(oggPage(48'000).mid(10) + oggPage(96'000)).value_or(0), 2.0);
    // The last of these 27 bytes is the segment count. With 255 the header would end at byte 282,
    // but only 59 bytes follow from its start.
    const QByteArray stray = QByteArray("OggS") + QByteArray(22, '\0') + char(255);
    EXPECT_DOUBLE_EQ(oggOpusDurationSeconds(oggPage(48'000) + stray + oggPage(96'000)).value_or(0), 2.0);
    // A page far from the end is outside the last 64 KiB.
    EXPECT_EQ(oggOpusDurationSeconds(oggPage(96'000) + QByteArray(70'000, 'z')), std::nullopt);
}

TEST(SseLinesTest, EventsAcrossBlocksAndTheLinesThatAreSkipped) {
    SseLines lines;
    EXPECT_TRUE(lines.feed("data: {\"type\":\"a\"").empty());
    // The brace completes the event begun in the block before. The comment, the event name, the
    // JSON list and the non-JSON text are skipped; the space after "data:" is optional and a line
    // may end in CRLF.
    auto events = lines.feed("}\n\n: comment\nevent: x\ndata: [1,2]\ndata: not json\r\ndata:{\"type\":\"b\"}\r\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["type"], "a");
    EXPECT_EQ(events[1]["type"], "b");
    lines.feed("data: {\"type\":\"tail\"}");
    ASSERT_EQ(lines.finish().size(), 1u);
    // Broken UTF-8 throws, unlike the readable non-JSON line above, which is skipped.
    EXPECT_THROW(lines.feed("data: {\"t\":\"\xff\xfe\"}\n"), AnswerFormatError);
}

}  // namespace
