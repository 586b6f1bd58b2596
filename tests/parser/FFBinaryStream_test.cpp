/*
 * Tests the binary format of strings, lists and field rules, mostly by writing with Written and
 * reading the bytes back through Input. Further tests feed hand-made or shortened bytes to see
 * which reason is reported and what remains in the target after a failure. SizelessStream repeats
 * the string tests on a stream whose length is unknown, where the reader cannot compare an
 * announced length with what is left.
 */
#include "FFBinaryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-stream.h"
#include "zot-utf.h"

namespace {

using Bytes = std::vector<uint8_t>;

/** Runs write against an output stream and returns what it wrote. */
template <typename F>
Bytes Written(F write)
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(64);
    CQvOutputBinaryStream out(stream);
    write(out);
    const uint8_t* data = stream.GetData();
    // Copies the data out, since the stream and its buffer end with this function.
    return Bytes(data, data + stream.GetLength());
}

/** A reader over bytes that the test keeps alive. */
struct Input
{
    explicit Input(const Bytes& b) : bytes(b)
    {
        stream.OpenMemToRead(bytes.data(), bytes.size());
    }
    // A copy, so that a temporary can be passed in. The order of the three members matters: they
    // are built from top to bottom, in needs an existing stream, and bytes is destroyed last.
    Bytes bytes;
    CZotMemoryStream stream;
    CQvInputBinaryStream in{stream};
};

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Used for the element counts that precede lists.
Bytes Int32(int32_t v)
{
    return Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        out.WriteInt32(v, e);
    });
}

} // namespace

TEST(FFBinaryStream, LengthPrefixesTakeOneThreeOrSevenBytes)
{
    struct Case { uint32_t length; size_t bytes; };
    // Lengths up to 254 fit in one byte. From 255 on, FF is followed by 16 bits, and from 65534 on
    // FF FF FF is followed by 32 bits. 65534 itself already takes the long form because its 16-bit
    // pattern is refused on reading.
    const Case cases[] = {{0, 1}, {254, 1}, {255, 3}, {65533, 3}, {65534, 7}, {70000, 7}, {0xFFFFFFFFu, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes b = Written([&](CQvOutputBinaryStream& out) {
            CStringW e;
            EXPECT_TRUE(out.WriteStringLength(c.length, e));
        });
        EXPECT_EQ(b.size(), c.bytes);
        Input input(b);
        uint32_t back = 0;
        CStringW error;
        ASSERT_TRUE(input.in.ReadStringLength(back, error)) << kvtest::Printable(error);
        EXPECT_EQ(back, c.length);
    }
}

TEST(FFBinaryStream, SixteenBitValue65534IsRejected)
{
    // FF announces a 16-bit length, and FE FF read with the low byte first is 0xFFFE.
    Input input(Bytes{0xFF, 0xFE, 0xFF, 'x'});
    uint32_t length = 0;
    CStringW error;
    EXPECT_FALSE(input.in.ReadStringLength(length, error));
    EXPECT_EQ(error, u"UNICODE string prefix");
}

TEST(FFBinaryStream, ScrambledStringsRoundTrip)
{
    CStringW longText;
    for (int i = 0; i < 120; ++i)
        longText += u"\u00e9\u20ac"; // 600 UTF-8 bytes: past the reader's built-in buffer
    const CStringW texts[] = {u"", u"First Name", u"Stra\u00dfe (\u4f4f\u6240)", longText, u"\U0001F600 \"quoted\""};
    for (const CStringW& text : texts) {
        SCOPED_TRACE(kvtest::Printable(text));
        const Bytes b = Written([&](CQvOutputBinaryStream& out) {
            CStringW e;
            EXPECT_TRUE(out.WriteStringUTF8Garbled(text, e));
        });
        // The bytes on the wire are not the plain UTF-8 form.
        const CStringA utf8 = QvUnicodeToUtf8(text);
        // The text is compared with the end of the output because the prefix varies in length.
        // Empty texts are left out: memcmp over zero bytes returns 0 and would look like a match.
        if (utf8.GetLength() > 0) {
            EXPECT_NE(memcmp(b.data() + (b.size() - utf8.GetLength()), utf8.GetString(), utf8.GetLength()), 0);
        }
        Input input(b);
        // Starts with other content, so the empty text shows that the reader overwrites its
        // target.
        CStringW back = u"stale";
        CStringW error;
        ASSERT_TRUE(input.in.ReadStringUTF8Garbled(back, error)) << kvtest::Printable(error);
        EXPECT_EQ(back, text);
    }
}

TEST(FFBinaryStream, WriteStringTakesBytesAsTheyAre)
{
    const Bytes b = Written([](CQvOutputBinaryStream& out) {
        CStringW e;
        // With -1 the length runs to the first zero, which gives 3; an explicit length keeps a
        // zero inside the string.
        EXPECT_TRUE(out.WriteString("abc\0def", -1, e));
        EXPECT_TRUE(out.WriteString("x\0y", 3, e));
    });
    EXPECT_EQ(b, (Bytes{3, 'a', 'b', 'c', 3, 'x', 0, 'y'}));
}

TEST(FFBinaryStream, BadStringsFailWithTheirReason)
{
    struct Case { const char* what; Bytes bytes; const char16_t* error; };
    Bytes invalidUtf8{2, 0xC3, 0x28};
    // The two bytes are scrambled here so that the reader's unscrambling brings back C3 28, where
    // 28 is no valid continuation byte. The length in front stays as it is.
    QvGarbleTableBytes(invalidUtf8.data() + 1, 2);
    const Case cases[] = {
        {"length 10, 4 bytes left", {10, 'a', 'b', 'c', 'd'}, u"truncated data"},
        // A four-gigabyte length must be refused before anything is allocated.
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, u"truncated data"},
        {"16-bit length past the end", {0xFF, 0x00, 0x10, 'a'}, u"truncated data"},
        {"no length at all", {}, u"Premature end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Input input(c.bytes);
        CStringW text = u"stale";
        CStringW error;
        EXPECT_FALSE(input.in.ReadStringUTF8Garbled(text, error));
        // Looks for the reason inside the message, so the message may carry more text around it.
        EXPECT_NE(error.Find(c.error), -1) << kvtest::Printable(error);
    }
    Input input(invalidUtf8);
    CStringW text;
    CStringW error;
    EXPECT_FALSE(input.in.ReadStringUTF8Garbled(text, error));
    EXPECT_NE(error.Find(u"bad UTF-8 sequence"), -1) << kvtest::Printable(error);
}

TEST(FFBinaryStream, ShortIntegerLeavesTheStreamAtItsEnd)
{
    Input input(Bytes{1, 2});
    int32_t value = 0;
    CStringW error;
    // Two of the four bytes are there and become the low half of the value. A partly present
    // integer is accepted; the error appears at the next read, which finds nothing left.
    EXPECT_TRUE(input.in.ReadInt32(value, error));
    EXPECT_EQ(value, 0x0201);
    EXPECT_FALSE(input.in.ReadInt32(value, error));
    EXPECT_NE(error.Find(u"Premature end of file"), -1) << kvtest::Printable(error);
}

TEST(FFBinaryStream, ListCounts)
{
    {
        SCOPED_TRACE("negative count");
        // A negative count is read as an empty list: loading succeeds and still removes the old
        // content.
        Input input(Int32(-5));
        CQVList<CStringW> list;
        list.AddTail(u"old");
        CStringW error;
        EXPECT_TRUE(Load(input.in, list, error));
        EXPECT_TRUE(list.IsEmpty());
    }
    {
        SCOPED_TRACE("count at the limit");
        kvtest::AssertCapture capture;
        // The limit is reported by an assertion but does not stop the load, which goes on until
        // the data runs out. The one text byte is written in its scrambled form, so it reads back
        // as "a".
        Input input(Concat(Int32(MAX_STORED_CONTAINER_SIZE), Bytes{1, 'a' ^ QVB_GARBLE_INITIAL}));
        CQVList<CStringW> list;
        CStringW error;
        EXPECT_FALSE(Load(input.in, list, error));
        EXPECT_TRUE(capture.Mentions(u"nCount < MAX_STORED_CONTAINER_SIZE"));
        // The elements read before the failure stay. The length byte of the
        // second one ran off the end, which only the next read notices: it
        // reads as an empty text, and the third element fails.
        ASSERT_EQ(list.GetCount(), 3u);
        EXPECT_EQ(list.GetHead(), u"a");
    }
}

TEST(FFBinaryStream, RuleKeyHasBitsFirstGroupHasBitsLast)
{
    // The last argument is the lowest word, which is why 0x11 is the first byte written.
    const TBitComb bits(0x44444444, 0x33333333, 0x22222222, 0x11111111);
    CFieldNameRules::CFieldKey key;
    key.m_sFieldName = u"A";
    key.m_Bits = bits;
    CIdentityFieldSet::CGroup group;
    group.m_sName = u"A";
    group.m_sName2 = u"B";
    group.m_Bits = bits;
    const Bytes k = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(Store(out, key, e));
    });
    const Bytes g = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(Store(out, group, e));
    });
    // 16 bytes of bits, a length byte and "A" make 18. The group puts two such one-letter strings
    // in front, so its bits start at offset 4 and it takes 20.
    ASSERT_EQ(k.size(), 18u);
    EXPECT_EQ(k[0], 0x11); // w0 first
    EXPECT_EQ(k[15], 0x44);
    EXPECT_EQ(k[16], 1);
    ASSERT_EQ(g.size(), 20u);
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[4], 0x11);

    Input ki(k);
    CFieldNameRules::CFieldKey keyBack;
    CStringW error;
    ASSERT_TRUE(Load(ki.in, keyBack, error)) << kvtest::Printable(error);
    EXPECT_EQ(keyBack.m_sFieldName, u"A");
    EXPECT_TRUE(keyBack.m_Bits == bits);
    Input gi(g);
    CIdentityFieldSet::CGroup groupBack;
    ASSERT_TRUE(Load(gi.in, groupBack, error)) << kvtest::Printable(error);
    EXPECT_EQ(groupBack.m_sName2, u"B");
    EXPECT_TRUE(groupBack.m_Bits == bits);
}

TEST(FFBinaryStream, RuleWithoutReductionIsReducedOnFirstUse)
{
    CQVList<CStringW> strings;
    strings.AddTail(u"First Name:");
    strings.AddTail(u"  ");
    const CFieldRule rule(strings, CFieldRule::precisionSubstring);
    const Bytes b = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(Store(out, rule, e));
    });
    Input input(b);
    CFieldRule back;
    CStringW error;
    ASSERT_TRUE(Load(input.in, back, error)) << kvtest::Printable(error);
    // Has to be checked before GetSubstringsReduced, whose first call computes the reduction.
    EXPECT_FALSE(back.m_bReductionComputed.load());
    // The blank string is dropped. The other one is put in lower case and its colon becomes a
    // space, which leaves two words.
    ASSERT_EQ(back.GetSubstringsReduced().GetCount(), 1u);
    EXPECT_EQ(back.GetSubstringsReduced().GetHead().m_Title.m_sWords, u"first name ");
    EXPECT_EQ(back.GetWordsCount(), 2);

    // Stored again, the reduction goes with it and is taken as it is.
    const Bytes reduced = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(Store(out, back, e));
    });
    Input again(reduced);
    CFieldRule loaded;
    ASSERT_TRUE(Load(again.in, loaded, error)) << kvtest::Printable(error);
    EXPECT_TRUE(loaded.m_bReductionComputed.load());
    // Reads the members directly, because the getters could compute a missing reduction and hide
    // that it was not loaded.
    EXPECT_EQ(loaded.m_nWordsCount, 2);
    EXPECT_EQ(loaded.m_lsReduced.GetHead().m_sCompact, u"firstname");
}

TEST(FFBinaryStream, RulesTableWithoutRuleSetsLoadsNothing)
{
    kvtest::AssertCapture capture;
    Input input(Int32(0));
    CIdentity identity;
    identity.m_lsAllRules.AddTail(CFieldNameRules(u"Old", 0));
    CStringW error;
    // A count of zero counts as success although it is reported by an assertion, and the rules
    // held before are gone afterwards.
    EXPECT_TRUE(identity.LoadRules(input.in, error));
    EXPECT_TRUE(identity.m_lsAllRules.IsEmpty());
    EXPECT_TRUE(capture.Mentions(u"nCount > 0"));
}

TEST(FFBinaryStream, FieldThatFailsIsNotKept)
{
    CIdentityField field;
    field.m_sName = u"City";
    field.m_nFieldIndex = 7;
    const Bytes one = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(Store(out, field, e));
    });
    // Two fields announced, one and a half present.
    Bytes b = Concat(Int32(2), one);
    // The cut must fall inside the second field, so a stored field has to stay longer than 20
    // bytes for this test to work.
    b.insert(b.end(), one.begin(), one.begin() + 20);
    Input input(b);
    CIdentityFieldSet set;
    CStringW error;
    EXPECT_FALSE(Load(input.in, set, error));
    // Unlike the string list above, which keeps the element that failed, the field list holds only
    // the field that was read completely.
    ASSERT_EQ(set.m_lsStandardFields.GetCount(), 1u);
    EXPECT_EQ(set.m_lsStandardFields.GetHead().m_sName, u"City");
    EXPECT_EQ(set.m_lsStandardFields.GetHead().m_nFieldIndex, 7);
}

namespace {

/** A stream that cannot tell its size or position (a pipe, say). */
class SizelessStream : public CZotStream
{
public:
    explicit SizelessStream(const Bytes& bytes) : m_bytes(bytes)
    {
        m_inner.OpenMemToRead(m_bytes.data(), m_bytes.size());
    }
    bool Read(void* buffer, size_t size, size_t& got, CStringW& error) override
    {
        return m_inner.Read(buffer, size, got, error);
    }
    bool Write(const void*, size_t, CStringW& error) override
    {
        error = u"read only";
        return false;
    }
    bool Seek(long, int, CStringW& error) override
    {
        error = u"cannot seek";
        return false;
    }
    // -1 stands for an unknown length, and likewise for the position below.
    long GetLength() override { return -1; }
    long GetPosition() override { return -1; }
    bool EndOfFile() const override { return m_inner.EndOfFile(); }
    bool Close(CStringW& error) override { return m_inner.Close(error); }
    CStringW GetFilePath() const override { return u"<pipe>"; }

private:
    // Declared before m_inner, which reads from it, and so destroyed after it.
    Bytes m_bytes;
    CZotMemoryStream m_inner;
};

} // namespace

TEST(FFBinaryStream, StreamWithoutSizeReadsOnlyWhatArrives)
{
    CStringW longText;
    // 80000 characters exceed the 16-bit form, so the good string carries the 7-byte prefix.
    for (int i = 0; i < 40000; ++i)
        longText += u"ab";
    const Bytes good = Written([&](CQvOutputBinaryStream& out) {
        CStringW e;
        EXPECT_TRUE(out.WriteStringUTF8Garbled(longText, e));
    });
    struct Case { const char* what; Bytes bytes; bool ok; };
    // The second row announces 0x7FFFFFFF bytes with two present. Without a stream size this shows
    // only when reading runs out of data, so the reader has to take the text in as it arrives. The
    // third row lacks just its last byte.
    const Case cases[] = {
        {"a long string", good, true},
        {"a four-gigabyte length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, false},
        {"cut short", Bytes(good.begin(), good.end() - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SizelessStream stream(c.bytes);
        CQvInputBinaryStream in(stream);
        CStringW text;
        CStringW error;
        EXPECT_EQ(in.ReadStringUTF8Garbled(text, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(text, longText);
        } else {
            EXPECT_EQ(error, u"truncated data");
        }
    }
}
