#include "framework/exc/rethrow.h"

#include "exc_test_support.h"
#include "framework/exc/win_sys_exc.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace {

using test::Message;
using test::Trace;

// A foreign exception whose what() gives nothing.
class NullWhat : public std::exception {
public:
    const char* what() const noexcept override { return nullptr; }
};

TEST(RethrowWithTrace, ThrowsTheSameWinSysObjectOnWithTheTraceAdded)
{
    const void* caughtAt = nullptr;
    try {
        try {
            throw exc::win_sys_exc_t("open failed", 2);
        } catch (const std::exception& e) {
            caughtAt = &e;
            exc::RethrowWithTrace("T", e);
        }
    } catch (const exc::win_sys_exc_t& e) {
        EXPECT_EQ(caughtAt, &e);
        EXPECT_EQ(typeid(exc::win_sys_exc_t), typeid(e));
        EXPECT_EQ(2u, e.GetCode());
        EXPECT_EQ(Trace("T"), e.GetParts().back());
        const std::string what = e.what();
        EXPECT_EQ("\n--tr:T", what.substr(what.size() - 7));
    }
}

TEST(RethrowWithMessage, ThrowsTheSameObjectOnWithTheMessageAdded)
{
    try {
        try {
            throw exc::file_locked_exc_t("C:\\a.log");
        } catch (const exc::exc_base_t& e) {
            exc::RethrowWithMessage("while opening", e);
        }
    } catch (const exc::file_locked_exc_t& e) {
        EXPECT_EQ("C:\\a.log", e.GetPath());
        EXPECT_EQ(Message("while opening"), e.GetParts().back());
    }
}

struct ForeignCase {
    const char* name;
    std::function<void()> raise;
    std::string firstPart;
    std::int32_t code;
};

const ForeignCase kForeign[] = {
    {"out_of_range", [] { throw std::out_of_range("index 7 is out of range"); }, "index 7 is out of range", 0},
    {"runtime_error", [] { throw std::runtime_error("plain failure"); }, "plain failure", 0},
    {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what(), 0},
    {"null what", [] { throw NullWhat(); }, "", 0},
    {"system_error 5", [] { throw boost::system::system_error(5, boost::system::system_category(), "opening"); },
     boost::system::system_error(5, boost::system::system_category(), "opening").what(), 5},
    {"system_error 1060", [] { throw boost::system::system_error(1060, boost::system::system_category()); },
     boost::system::system_error(1060, boost::system::system_category()).what(), 1060},
};

template <typename Rethrow>
exc::runtime_exc_t RethrownForeign(const ForeignCase& c, Rethrow rethrow)
{
    return test::ThrownBy<exc::runtime_exc_t>([&] {
        try {
            c.raise();
        } catch (const std::exception& e) {
            rethrow(e);
        }
    });
}

TEST(RethrowWithMessage, ForeignExceptionBecomesRuntimeExcStartingWithItsWhat)
{
    for (const auto& c : kForeign) {
        SCOPED_TRACE(c.name);
        const auto e = RethrownForeign(c, [](const std::exception& caught) { exc::RethrowWithMessage("T", caught); });
        EXPECT_EQ(typeid(exc::runtime_exc_t), typeid(e));
        EXPECT_EQ((std::vector<exc::message_part_t>{Message(c.firstPart), Message("T")}), e.GetParts());
        EXPECT_EQ(c.firstPart + "\nT", e.what());
        EXPECT_EQ(c.code, e.GetCode());
    }
}

TEST(RethrowWithTrace, ForeignExceptionBecomesRuntimeExcWithTheTraceAfterItsWhat)
{
    for (const auto& c : kForeign) {
        SCOPED_TRACE(c.name);
        const auto e = RethrownForeign(c, [](const std::exception& caught) { exc::RethrowWithTrace("T", caught); });
        EXPECT_EQ(c.firstPart + "\n--tr:T", e.what());
        EXPECT_EQ(c.code, e.GetCode());
    }
}

TEST(RethrowFormatting, FillsTheFormatAndKeepsTheLastWin32Error)
{
    using Call = std::function<void(const std::exception&)>;
    const std::tuple<Call, exc::message_part_t> cases[] = {
        {[](const std::exception& e) { exc::RethrowWithMessage("m [%1]", "a", e); }, Message("m [a]")},
        {[](const std::exception& e) { exc::RethrowWithMessage("m %2 %1", "a", "b", e); }, Message("m b a")},
        {[](const std::exception& e) { exc::RethrowWithTrace("t [{}]", "a", e); }, Trace("t [a]")},
        {[](const std::exception& e) { exc::RethrowWithTrace("t {} {}", "a", "b", e); }, Trace("t a b")},
        {[](const std::exception& e) { exc::RethrowWithTrace("t %3%2%1", "a", "b", "c", e); }, Trace("t cba")},
    };
    for (const auto& c : cases) {
        const auto e = test::ThrownBy<exc::runtime_exc_t>([&] {
            try {
                throw exc::runtime_exc_t("first");
            } catch (const std::exception& caught) {
                ::SetLastError(4321);
                std::get<0>(c)(caught);
            }
        });
        EXPECT_EQ(4321u, ::GetLastError());
        EXPECT_EQ((std::vector<exc::message_part_t>{Message("first"), std::get<1>(c)}), e.GetParts());
    }
}

TEST(RethrowWithContext, AddsTheSecondTraceAndMergesTheTraceInfo)
{
    exc::trace_info_t added;
    added.info = {{"a", "new"}, {"b", "2"}};
    added.events = {{2, "second"}, {7, "third"}};

    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] {
        try {
            exc::runtime_exc_t original("first");
            original.GetInfo().info["a"] = "old";
            original.GetInfo().events.push_back({1, "first"});
            throw original;
        } catch (const std::exception& caught) {
            exc::RethrowWithContext(caught, exc::part_kind_t::message, "text", "more", added);
        }
    });
    EXPECT_EQ((std::vector<exc::message_part_t>{Message("first"), Message("text"), Trace("more")}), e.GetParts());
    EXPECT_EQ((std::map<std::string, std::string>{{"a", "old"}, {"b", "2"}}), e.GetInfo().info);
    EXPECT_EQ((std::vector<exc::trace_event_t>{{1, "first"}, {2, "second"}, {7, "third"}}), e.GetInfo().events);
}

TEST(RethrowWithContext, ForeignExceptionsReceiveTheInfoTooAndAnEmptySecondTraceAddsNothing)
{
    exc::trace_info_t added;
    added.info = {{"k", "v"}};
    added.events = {{4, "e"}};
    const auto e = test::ThrownBy<exc::runtime_exc_t>([&] {
        try {
            throw std::logic_error("foreign");
        } catch (const std::exception& caught) {
            exc::RethrowWithContext(caught, exc::part_kind_t::trace, "text", "", added);
        }
    });
    EXPECT_EQ((std::vector<exc::message_part_t>{Message("foreign"), Trace("text")}), e.GetParts());
    EXPECT_EQ(added.info, e.GetInfo().info);
    EXPECT_EQ(added.events, e.GetInfo().events);
}

TEST(RethrowWithTrace, AnExceptionThatIsNotBeingHandledIsCopiedNotChanged)
{
    const exc::win_sys_exc_t stored("stored", 5);
    try {
        try {
            throw std::runtime_error("the one being handled");
        } catch (const std::exception&) {
            exc::RethrowWithTrace("T", stored);
        }
    } catch (const exc::win_sys_exc_t& e) {
        EXPECT_NE(&stored, &e);
        EXPECT_EQ(Trace("T"), e.GetParts().back());
        EXPECT_EQ(stored.GetParts().size() + 1, e.GetParts().size());
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "the handled exception was thrown instead";
    }
    EXPECT_EQ(3u, stored.GetParts().size());
}

TEST(ToSharedException, ClonesTheFamilyAndWrapsForeignExceptions)
{
    const exc::win_sys_exc_t family("shared", 6);
    const auto clone = exc::ToSharedException(family);
    EXPECT_EQ(typeid(exc::win_sys_exc_t), typeid(*clone));
    EXPECT_NE(&family, clone.get());
    EXPECT_EQ(family.GetParts(), clone->GetParts());

    const std::pair<std::function<void()>, std::string> foreign[] = {
        {[] { throw std::out_of_range("range"); }, "range"},
        {[] { throw boost::system::system_error(5, boost::system::system_category()); },
         boost::system::system_error(5, boost::system::system_category()).what()},
        {[] { throw NullWhat(); }, ""},
    };
    for (const auto& c : foreign) {
        try {
            c.first();
        } catch (const std::exception& e) {
            const auto shared = exc::ToSharedException(e);
            ASSERT_EQ(typeid(exc::runtime_exc_t), typeid(*shared));
            EXPECT_EQ(std::vector<exc::message_part_t>{Message(c.second)}, shared->GetParts());
            EXPECT_EQ(0, dynamic_cast<const exc::runtime_exc_t&>(*shared).GetCode());
        }
    }
}

TEST(ToSharedException, CarriesAnExceptionToAnotherThreadWhereRethrowThrowsIt)
{
    boost::shared_ptr<exc::exc_base_t> carried;
    const std::uint32_t worker = test::RunOnOtherThread([&] {
        try {
            throw exc::win_sys_exc_t("on the worker", 5);
        } catch (const std::exception& e) {
            carried = exc::ToSharedException(e);
        }
    });
    ASSERT_TRUE(carried);
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { carried->Rethrow(); });
    EXPECT_EQ(5u, e.GetCode());
    EXPECT_EQ(worker, e.GetThreadId());
    EXPECT_EQ(Message("on the worker"), e.GetParts().at(1));
}

}  // namespace
