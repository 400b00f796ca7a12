#include "support/log_capture.h"

namespace test {

class LogCapture::Receiver : public logging::receiver::log_file_t {
public:
    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        text_ += message;
    }

    std::string Text() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock_);
        text_.clear();
    }

private:
    const std::string path_;
    const std::string terminator_ = "\r\n";
    mutable std::mutex lock_;
    std::string text_;
};

LogCapture::LogCapture(boost::shared_ptr<logging::log_t> log) : log_(std::move(log)), receiver_(new Receiver())
{
    previous_ = log_->GetReceiver();
    log_->SetReceiver(receiver_);
}

LogCapture::~LogCapture()
{
    log_->SetReceiver(previous_);
}

std::vector<std::string> SplitLogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> LogCapture::RawLines() const
{
    return SplitLogLines(receiver_->Text());
}

std::vector<std::string> LogCapture::Lines() const
{
    std::vector<std::string> lines = RawLines();
    for (auto& line : lines) {
        const std::size_t threadEnd = line.find("> ");
        if (line.rfind("[", 0) == 0 && threadEnd != std::string::npos)
            line.erase(0, threadEnd + 2);
    }
    return lines;
}

void LogCapture::Clear()
{
    receiver_->Clear();
}

}  // namespace test
