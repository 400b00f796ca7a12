/*
 * Checks the gzip writer end to end. Data handed over in several pieces is compressed to a file
 * that reads back unchanged. An existing longer file is replaced whole rather than overwritten in
 * place. Failing to open, or writing after closing, raises an exception whose text names the path.
 */
#include "framework/logging/files/zip_writer.h"

#include "framework/strings/conversion.h"
#include "support/exception_checks.h"
#include "support/gzip_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

TEST(ZipWriterTest, WritesAGzipArchiveAtLevelNine)
{
    test::scratch_folder_t folder;
    const std::wstring path = folder.Join(L"a.log.gz");
    std::string data;
    // 20000 short, repetitive lines make well over 100 KB of text, which compresses to far less
    // than the quarter-size bound checked below.
    for (int i = 0; i < 20000; ++i)
        data += "line " + std::to_string(i) + "\r\n";
    {
        util::zip_writer_t writer(Utf8(path));
        // Splitting the data over two writes at an arbitrary offset checks that the archive holds
        // the two pieces joined in order.
        writer.Write(data.data(), 1000);
        writer.Write(data.data() + 1000, data.size() - 1000);
        writer.Close();
        writer.Close();  // a second close does nothing
    }
    const std::string bytes = test::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 10u);
    // The first two bytes are the gzip signature, and byte 8 is the header's extra-flags byte.
    EXPECT_EQ('\x1f', bytes[0]);
    EXPECT_EQ('\x8b', bytes[1]);
    EXPECT_EQ('\x02', bytes[8]) << "the header marks the slowest, best compression";
    EXPECT_LT(bytes.size(), data.size() / 4);
    EXPECT_EQ(data, test::ReadGzipFile(path));
}

TEST(ZipWriterTest, AnOlderLongerFileIsReplacedWhole)
{
    test::scratch_folder_t folder;
    // 100000 bytes of old content mean a writer that did not truncate would leave old bytes after
    // the three new ones.
    const std::wstring path = folder.WriteFile(L"old.gz", std::string(100000, 'x'));
    {
        util::zip_writer_t writer(Utf8(path));
        writer.Write("new", 3);
    }
    EXPECT_EQ("new", test::ReadGzipFile(path));
}

TEST(ZipWriterTest, AnArchiveThatCannotBeOpenedThrowsWithPathAndCode)
{
    test::scratch_folder_t folder;
    // The folder named missing is never created, so the open fails. Both the low-level message and
    // the outer message must carry the full path.
    const std::string path = Utf8(folder.Join(L"missing\\a.gz"));
    const auto e = test::ThrownBy<exc::exc_base_t>([&] { util::zip_writer_t writer(path); });
    const std::string text = e.what();
    EXPECT_NE(std::string::npos, text.find("Failed to open gzip file (error code: 2) : " + path)) << text;
    EXPECT_NE(std::string::npos, text.find("Failed to open GZ archive [" + path + "]. Errno: 2")) << text;
}

TEST(ZipWriterTest, WritingAfterCloseFailsWithThePath)
{
    test::scratch_folder_t folder;
    const std::string path = Utf8(folder.Join(L"a.gz"));
    util::zip_writer_t writer(path);
    writer.Close();
    // Close has already run, so this write must throw rather than reopen the file.
    const auto e = test::ThrownBy<exc::exc_base_t>([&] { writer.Write("x", 1); });
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Cannot add data to the GZ archive [" + path + "]."));
}

}  // namespace
