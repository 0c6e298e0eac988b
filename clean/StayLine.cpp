#include "clean/StayLine.h"

#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

std::string shown(std::string_view path)
{
    return platform::shown_path(std::string(path));
}

// A path as a part of a line's reason.
std::string quoted(std::string_view path)
{
    return "'" + shown(path) + "'";
}

StayNotice skipped(std::string_view path, const std::string& why)
{
    return StayNotice{"[温馨提示] 跳过 '" + shown(path) + "': " + why + "\n", false};
}

// "{lead}'{path}': {reason}\n", the shape of every failure line of the run.
StayNotice failed(const char* lead, std::string_view path, const std::string& reason)
{
    return StayNotice{std::string(lead) + "'" + shown(path) + "': " + reason + "\n", true};
}

const char* const not_moved_lead = "[错误提醒] 未移动 ";

}  // namespace

StayNotice stay_notice(StayReason reason, std::string_view path, std::string_view kept_path, std::string_view detail)
{
    const std::string why(detail);
    switch (reason) {
    case StayReason::None: break;
    case StayReason::Emptied: return skipped(path, "是空文件，保留在原处");
    case StayReason::SymbolicLink: return skipped(path, "是符号链接，移走后无法原样恢复");
    case StayReason::SameFileAsKept: return skipped(path, "与保留的文件 " + quoted(kept_path) + " 是同一个文件");
    case StayReason::OtherNamesStay:
        return skipped(path, "另有硬链接留在原处，移到另一个卷需要复制，腾不出空间，未移动");
    case StayReason::ContentDiffers: return skipped(path, "内容与保留的文件 " + quoted(kept_path) + " 不同");
    case StayReason::ChangedSinceCompared: return skipped(path, "在比较之后被改动或替换，未移动");
    // Restore takes back only what passes its checks: such a copy would be stuck in the
    // backup folder.
    case StayReason::NotRestorable: return failed(not_moved_lead, path, why + "，移走后无法恢复，保留在原处");
    // A kept path edited into a relative or roundabout form names no file for certain.
    case StayReason::KeptNotRestorable:
        return failed(not_moved_lead, path, "保留的文件 " + quoted(kept_path) + " " + why + "，无法与之比较");
    case StayReason::Unreadable: return failed("[错误提醒] 移动失败 ", path, why);
    // Nothing shows the copy to be surplus, and the user has a fault to mend.
    case StayReason::KeptUnreadable:
        return failed(not_moved_lead, path, "保留的文件 " + quoted(kept_path) + " 无法读取: " + why);
    }
    return {};
}

}  // namespace velkaro::clean
