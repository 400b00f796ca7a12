/*
 * Checks com_exc_t, which is built from an HRESULT plus optional text. Its first part joins the
 * thread's COM error description, if one is present, with " Error code: 0x" and the code in hex;
 * any caller text follows as a second part. A description is used by one exception only. Clone and
 * Rethrow keep the type and code. Serialize and Deserialize round-trip, and a truncated buffer
 * throws and leaves the target unchanged.
 */
#include "converter/common/com_exc.h"

#include "framework/exc/buffer.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <vector>

namespace {

using test::Message;
using test::ThrownBy;
using parts_t = std::vector<exc::message_part_t>;

// Leaves a description in the thread's COM error information, as a failing
// COM object does.
void SetComErrorDescription(const wchar_t* description)
{
    // Builds an error object, sets its description, and installs its IErrorInfo interface on the
    // thread. SetErrorInfo keeps its own reference, so both local references are released
    // afterwards.
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(::CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    ASSERT_EQ(::SetErrorInfo(0, info), S_OK);
    info->Release();
    create->Release();
}

TEST(ComExcTest, WithoutErrorInformationThePartIsTheCodeAlone)
{
    const exc::com_exc_t e(E_FAIL);
    // With no error information the description is empty, so the part begins with the space before
    // "Error code".
    EXPECT_EQ(e.GetParts(), parts_t({Message(" Error code: 0x80004005")}));
    EXPECT_EQ(e.GetCode(), E_FAIL);

    const exc::com_exc_t withText(E_OUTOFMEMORY, "Context.");
    EXPECT_EQ(withText.GetParts(), parts_t({Message(" Error code: 0x8007000e"), Message("Context.")}));
}

TEST(ComExcTest, TheThreadsErrorDescriptionComesFirstAndIsTakenOnce)
{
    SetComErrorDescription(L"Object failed \u00e4.");
    const exc::com_exc_t first(E_INVALIDARG);
    // The wide description's ä comes out as the UTF-8 bytes C3 A4, so the description is converted
    // to UTF-8.
    EXPECT_EQ(first.GetParts(), parts_t({Message("Object failed \xC3\xA4. Error code: 0x80070057")}));
    // The first exception consumed the description, so this one sees none.
    const exc::com_exc_t second(E_INVALIDARG);
    EXPECT_EQ(second.GetParts(), parts_t({Message(" Error code: 0x80070057")}));
}

TEST(ComExcTest, CopiesKeepTypeAndCode)
{
    const exc::com_exc_t original(E_ACCESSDENIED, "text");
    auto clone = original.Clone();
    auto rethrown = ThrownBy<exc::com_exc_t>([&] { clone->Rethrow(); });
    EXPECT_EQ(rethrown.GetCode(), E_ACCESSDENIED);
    EXPECT_EQ(rethrown.GetParts(), original.GetParts());
}

TEST(ComExcTest, SerializedFormCarriesTheCodeAndACutOneChangesNothing)
{
    const exc::com_exc_t original(E_POINTER, "text");
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    original.Serialize(writer);

    // Starts from S_OK so the assertions prove that Deserialize overwrote the code.
    exc::com_exc_t read(S_OK);
    CBufReader reader(&buffer, writer.GetPosition());
    read.Deserialize(reader);
    EXPECT_EQ(read.GetCode(), E_POINTER);
    EXPECT_EQ(read.GetParts(), original.GetParts());

    exc::com_exc_t untouched(E_FAIL);
    // Reader is limited to one byte short of what was written.
    CBufReader cut(&buffer, writer.GetPosition() - 1);
    EXPECT_ANY_THROW(untouched.Deserialize(cut));
    // A failed Deserialize leaves both the code and the parts as they were.
    EXPECT_EQ(untouched.GetCode(), E_FAIL);
    EXPECT_EQ(untouched.GetParts(), parts_t({Message(" Error code: 0x80004005")}));
}

}  // namespace
