// Reading the restore specification at service start.

#include "toolssvc/tools_svc.h"

#include "toolssvc/module_directory.h"
#include "toolssvc/service_values.h"
#include "toolssvc/spec/parameters_block.h"

#include "framework/logging/trace.h"
#include "framework/win/handle.h"
#include "framework/xml/xml_document.h"

#include <windows.h>

namespace toolssvc {
namespace {

constexpr char kRootElement[] = "ZorvoToolsRestoreSpec";

// All bytes of the file, or empty text when it cannot be opened or read; the
// parser then reports the empty document. Read as is: the XML parser handles
// line ends itself.
std::string ReadWholeFile(const std::wstring& path)
{
    win::win_handle_t file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsEmpty())
        return std::string();
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr))
            return std::string();
        if (read == 0)
            return text;
        text.append(buffer, read);
    }
}

}  // namespace

void CToolsSvc::ReadConfig()
{
    logging::trace_t trace(ToolsLog(), "Reading \"config.xml\" file");
    const std::wstring folder = configFolder_.empty() ? GetModuleDirectory() : configFolder_;
    const std::string text = ReadWholeFile(folder + kConfigFileName);
    const XmlDocument document = XmlDocument::Parse(text);
    const auto spec = CZorvoToolsRestoreSpec::FromXml(document.GetRoot(kRootElement));
    context_.spec = std::move(*spec);
    PrintParameters(context_.spec);
    trace.Done();
}

void CToolsSvc::PrintParameters(const CZorvoToolsRestoreSpec& spec)
{
    WriteParameters(ToolsLog(), spec);
}

}  // namespace toolssvc
