#include "platform/FileAttributes.h"

namespace velkaro::platform {

namespace {

// The values of winnt.h, spelt out so that this builds without it.
constexpr std::uint32_t attribute_hidden = 0x2;
constexpr std::uint32_t attribute_system = 0x4;
constexpr std::uint32_t attribute_offline = 0x1000;
constexpr std::uint32_t attribute_recall_on_open = 0x40000;
constexpr std::uint32_t attribute_recall_on_data_access = 0x400000;

}  // namespace

bool is_cloud_placeholder(std::uint32_t windows_attributes)
{
    return (windows_attributes & (attribute_offline | attribute_recall_on_open | attribute_recall_on_data_access)) != 0;
}

bool is_hidden_system(std::uint32_t windows_attributes)
{
    const std::uint32_t both = attribute_hidden | attribute_system;
    return (windows_attributes & both) == both;
}

}  // namespace velkaro::platform
