// minisign's formats: files signed by the minisign tool (fixtures below, made with
// `minisign -G -W` and `minisign -S [-l] -t ...`) verify, and every damage is refused with the
// check that failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/Base64.h"
#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tests/support/TempDir.h"

namespace {

// The signed message ends in CR LF. The legacy case feeds it with a bare LF and is refused, so
// signatures cover the exact bytes, line ends included.
const std::string Message = "Rev|7\r\n";
// Refusals name the key id from this comment as the expected one, and KeyIdText prints it.
// FormatPublicKeyFile must give back these two lines exactly.
const std::string PublicKeyFile =
    "untrusted comment: minisign public key 2FFB7ED5DDC0EB26\n"
    "RWQm68Dd1X77L5nAMghccAc1G7bvbCgcZNkKuOOZnpCELHzSqNplCW2/\n";
// A bare key line with no comment line; in the ByOtherKey case ParsePublicKey takes it as it
// stands.
const std::string OtherPublicKey = "RWSUuum46lv5eYSewqkX4aqwdosMfiX3lqXrWhgJ0qvldotG87cfyZWI";
// ParseSignature reads a signature line starting with RUQm as prehashed. The damage cases turn it
// into RWQm, the start that Legacy below has, or into RVQm, an unknown algorithm.
const std::string Prehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUQm68Dd1X77L1JYnSLF05Z6tY/sm0INwVx5Ognzvt8sQGKDQ7reE+reEMjUp8aXSqfDTGvBmg4lN8f1hAkt761ydiERJsjj2w8=\n"
    "trusted comment: rev:7\n"
    "k+t6+HyZUXY/z+iTIeEpNkRqNCqw1BcxES51Z7UJ/QfAHOMJMezp2yLpw3BCef1ZOu9pC8skycSiWH1sFphHDA==\n";
// Same key and message in the legacy form, with a trusted comment of its own that the test reads
// back.
const std::string Legacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWQm68Dd1X77L8IBXcAAXWprp+HzrAcWowJrhv2McztyxJE0ZFKZ/dpFb+X3ydP9d39cBG/NvdkXJRG1QzfjeBHstwB3hY1k9ww=\n"
    "trusted comment: rev:7 legacy\n"
    "4ZtUpLt9gV7TPSTba/YIAluIucrp3I5U6QQFcPNG8nE4McgvjQRKzRtQQGIc1HBhWnTtpBR1jBUzqR4fSjsBDQ==\n";
// Signed by the key of OtherPublicKey; against PublicKeyFile it is refused by its key id, not by a
// failed signature.
const std::string ByOtherKey =
    "untrusted comment: signature from minisign secret key\n"
    "RUSUuum46lv5eU8/E0xiN7TN7+EWY+MV+HwzFiMftAnbV3Rn/YIM+IpT/ac082hxZEt7RLgMS6beru5TGFd4pKGcuO/G3mSYsQg=\n"
    "trusted comment: rev:7\n"
    "WKcOvwK7ARdmzaeAzxf296m/G09HuSyxrDvqrU7aRnJnzJWxUGUDWMGSoTs1Cdb+4H09LYrMnZtjqXahEa4QCQ==\n";

// Replaces only the first occurrence. Text missing from a fixture is reported as a failed
// expectation and the text is returned unchanged, so a stale case does not go unnoticed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Turns each of the four line ends of Prehashed into CR LF, and the order matters. The first "="
// before a line end closes the signature line; once that reads "=" CR LF, the only "==" before a
// line end left is the end of the global signature.
std::string CrLf(const std::string& text) { return Replace(Replace(Replace(Replace(text, "key\n", "key\r\n"), "=\n", "=\r\n"), "rev:7\n", "rev:7\r\n"), "==\n", "==\r\n"); }

// What Verify says about a signature text over a message; "" when it is taken.
std::string Refusal(const std::string& signature, const std::string& message = Message,
                    const std::string& key = PublicKeyFile) {
    // Parsing and verifying both throw SignatureError, so a refusal by either comes back as its
    // message; any other exception escapes and fails the test.
    try {
        minisign::Verify(minisign::ParsePublicKey(key), minisign::ParseSignature(signature), message);
        return "";
    } catch (const minisign::SignatureError& error) {
        return error.what();
    }
}

TEST(Minisign, SignaturesOfTheToolVerify) {
    EXPECT_EQ(Refusal(Prehashed), "");
    EXPECT_EQ(Refusal(Legacy), "");
    // CR LF line ends are accepted as well as LF.
    EXPECT_EQ(Refusal(CrLf(Prehashed)), "");
    EXPECT_EQ(Refusal(ByOtherKey, Message, OtherPublicKey), "");
    // Parsing reports which form a signature uses, and gives the trusted comment without its
    // prefix and line end.
    const minisign::Signature legacy = minisign::ParseSignature(Legacy);
    EXPECT_FALSE(legacy.Prehashed);
    EXPECT_EQ(legacy.TrustedComment, "rev:7 legacy");
    EXPECT_TRUE(minisign::ParseSignature(Prehashed).Prehashed);
}

TEST(Minisign, EveryDamageIsRefusedWithItsReason) {
    const std::string lastLine = "k+t6+HyZUXY/z+iTIeEpNkRqNCqw1BcxES51Z7UJ/QfAHOMJMezp2yLpw3BCef1ZOu9pC8skycSiWH1sFphHDA==\n";
    // Each case names the one check expected to fail. Removing "DA==" leaves 84 base64 characters,
    // 63 bytes instead of 64. Cutting five characters off the key line leaves 52, which is 39
    // bytes instead of 42. A prehashed signature that claims the legacy form is refused as a
    // mismatch with the file. The oversized text is refused by its size, not as text after the
    // global signature.
    struct Case {
        const char* name;
        std::string signature;
        std::string message;
        std::string key;
        std::string refusal;
    } cases[] = {
        {"one byte of the file changed", Prehashed, "Rev|8\r\n", PublicKeyFile, "the signature does not match the file"},
        {"legacy, file changed", Legacy, "Rev|7\n", PublicKeyFile, "the signature does not match the file"},
        {"another key", ByOtherKey, Message, PublicKeyFile,
         "signed with another key (key id 79F95BEAB8E9BA94, expected 2FFB7ED5DDC0EB26)"},
        {"trusted comment edited", Replace(Prehashed, "rev:7", "rev:8"), Message, PublicKeyFile,
         "the trusted comment's signature does not verify"},
        {"prehashed claimed legacy", Replace(Prehashed, "RUQm", "RWQm"), Message, PublicKeyFile,
         "the signature does not match the file"},
        {"unknown algorithm", Replace(Prehashed, "RUQm", "RVQm"), Message, PublicKeyFile,
         "the signature is not an Ed25519 minisign signature"},
        {"truncated to three lines", Prehashed.substr(0, Prehashed.size() - lastLine.size()), Message, PublicKeyFile,
         "a signature file has four lines, this one 3"},
        {"empty", "", Message, PublicKeyFile, "a signature file has four lines, this one 0"},
        {"global signature cut short", Replace(Prehashed, "DA==\n", "\n"), Message, PublicKeyFile,
         "the global signature holds 63 bytes, not 64"},
        {"signature line not base64", Replace(Prehashed, "RUQm68Dd", "RUQm68D*"), Message, PublicKeyFile,
         "the signature line is not base64"},
        {"text after the end", Prehashed + "more\n", Message, PublicKeyFile, "text after the global signature"},
        {"blank line after the end", Prehashed + "\n", Message, PublicKeyFile, "text after the global signature"},
        {"no untrusted comment", Replace(Prehashed, "untrusted comment: ", "comment: "), Message, PublicKeyFile,
         "the signature file does not start with \"untrusted comment: \""},
        {"no trusted comment prefix", Replace(Prehashed, "trusted comment: rev", "trusted: rev"), Message, PublicKeyFile,
         "the third line does not start with \"trusted comment: \""},
        {"oversized", Prehashed + std::string(minisign::MaxSignatureFileSize, 'A'), Message, PublicKeyFile,
         "larger than a signature file can be"},
        {"public key cut short", Prehashed, Message, PublicKeyFile.substr(0, PublicKeyFile.size() - 5) + "\n",
         "the public key holds 39 bytes, not 42"},
        {"public key file of three lines", Prehashed, Message, PublicKeyFile + "x\n",
         "a public key file has two lines: the untrusted comment and the key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.signature, c.message, c.key), c.refusal) << c.name;
}

TEST(Minisign, PublicKeyFromItsLineOrItsFile) {
    testing_support::TempDir dir;
    dir.Write("list.pub", PublicKeyFile);
    const minisign::PublicKey fromFile = minisign::ReadPublicKey(dir / "list.pub");
    // ReadPublicKey takes either a path to a key file or the key line itself; both give the same
    // id and key bytes.
    const minisign::PublicKey fromLine = minisign::ReadPublicKey("RWQm68Dd1X77L5nAMghccAc1G7bvbCgcZNkKuOOZnpCELHzSqNplCW2/");
    EXPECT_EQ(fromFile.KeyId, fromLine.KeyId);
    EXPECT_EQ(fromFile.Key, fromLine.Key);
    EXPECT_EQ(minisign::KeyIdText(fromLine.KeyId), "2FFB7ED5DDC0EB26");
    EXPECT_EQ(minisign::FormatPublicKeyFile(fromLine), PublicKeyFile);
    // A path that names no file throws; it is not taken as a key line.
    EXPECT_THROW(minisign::ReadPublicKey(dir / "missing.pub"), std::exception);
}

TEST(Minisign, FormattedSignatureReadsBackTheSame) {
    const minisign::Signature parsed = minisign::ParseSignature(Prehashed);
    // Formatting with the same untrusted comment rebuilds the fixture byte for byte.
    EXPECT_EQ(minisign::FormatSignature(parsed, "signature from minisign secret key"), Prehashed);
    minisign::Signature twoLines = parsed;
    twoLines.TrustedComment = "rev:7\nfile:x";
    // A line break in the trusted comment would make a fifth line, so FormatSignature refuses it.
    EXPECT_THROW(minisign::FormatSignature(twoLines, "x"), minisign::SignatureError);
}

TEST(Minisign, VerifyFileNamesTheSignatureFile) {
    testing_support::TempDir dir;
    dir.Write("files.lst.bz2", Message);
    dir.Write("files.lst.bz2.minisig", ByOtherKey);
    const minisign::PublicKey key = minisign::ParsePublicKey(PublicKeyFile);
    try {
        minisign::VerifyFile(key, dir / "files.lst.bz2.minisig", dir / "files.lst.bz2");
        ADD_FAILURE() << "taken";
    } catch (const minisign::SignatureError& error) {
        // VerifyFile puts the signature file's path and ": " before the reason, so the message
        // names the file that failed.
        EXPECT_EQ(std::string(error.what()), dir / "files.lst.bz2.minisig" + ": signed with another key (key id "
                                                 "79F95BEAB8E9BA94, expected 2FFB7ED5DDC0EB26)");
    }
    // Replacing the signature with one made by the right key lets the same call pass.
    dir.Write("files.lst.bz2.minisig", Prehashed);
    EXPECT_NO_THROW(minisign::VerifyFile(key, dir / "files.lst.bz2.minisig", dir / "files.lst.bz2"));
}

TEST(Base64, CanonicalTextOnly) {
    struct Case {
        const char* text;
        bool taken;
        const char* bytes;
    } cases[] = {
        {"", true, ""},         {"Zg==", true, "f"},    {"Zm8=", true, "fo"}, {"Zm9v", true, "foo"},
        {"Zh==", false, ""},    {"Zm9=", false, ""},    {"Zm9", false, ""},   {"Zm 9v", false, ""},
        {"Zm9v\n", false, ""},  {"=m9v", false, ""},    {"Z===", false, ""},  {"Zm-v", false, ""},
    };
    for (const Case& c : cases) {
        // Only canonical text decodes. "Zh==" and "Zm9=" differ from "Zg==" and "Zm8=" only in
        // leftover bits that must be zero. Missing padding, blanks, a trailing line end, a
        // misplaced '=' and the URL-safe '-' are all refused.
        const auto bytes = DecodeBase64(c.text);
        EXPECT_EQ(bytes.has_value(), c.taken) << c.text;
        // Bytes are compared only for cases that are taken; a refused case has no value to check.
        if (bytes && c.taken) {
            EXPECT_EQ(*bytes, c.bytes) << c.text;
        }
    }
    // Lengths 1 to 6 give each of the three padding forms twice, and each must survive encoding
    // and then decoding.
    for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

}  // namespace

namespace {

// Expiries are shown as dates: every edge the calendar arithmetic turns at.
TEST(ListCommentTime, UnixSecondsAsUtcDateAndTime) {
    // The last second of year 9999 still prints as a date. From the next second on, both functions
    // give the raw number instead, and UtcText adds "(Unix time)".
    const struct {
        int64_t seconds;
        const char* text;
        const char* iso;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC", "1970-01-01T00:00:00Z"},
        {1, "1970-01-01 00:00:01 UTC", "1970-01-01T00:00:01Z"},
        {-1, "1969-12-31 23:59:59 UTC", "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29 00:00:00 UTC", "2000-02-29T00:00:00Z"},   // a leap day of a 400th year
        {1999999000, "2033-05-18 03:16:40 UTC", "2033-05-18T03:16:40Z"},
        {1800014400, "2027-01-15 12:00:00 UTC", "2027-01-15T12:00:00Z"},
        {4107542399, "2100-02-28 23:59:59 UTC", "2100-02-28T23:59:59Z"},  // 2100 has no leap day
        {4107542400, "2100-03-01 00:00:00 UTC", "2100-03-01T00:00:00Z"},
        {253402300799, "9999-12-31 23:59:59 UTC", "9999-12-31T23:59:59Z"},
        {253402300800, "253402300800 (Unix time)", "253402300800"},
        {INT64_MAX, "9223372036854775807 (Unix time)", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minisign::UtcText(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(minisign::UtcIso8601(c.seconds), c.iso) << c.seconds;
    }
}

}  // namespace
