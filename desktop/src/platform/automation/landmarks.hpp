#pragma once
// The ARIA roles of the parts of a page the walks tell apart (main content, article, and the
// page's furniture: navigation, banner, footer, sidebars, search, forms), in one list for the
// platform backends that expose them and the walks that read them.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tess::platform::automation {

struct LandmarkRole {
  std::string_view role;  // as ARIA writes it, lower case
  // One of ARIA's landmark roles (an article is a structure role that pages use the same way):
  // an application names such a role only where it exposes the element as a landmark.
  bool aria_landmark;
};

// The walks' landmarks first, in the order of their codes (capture's Landmark), then the ARIA
// landmarks the walks do not tell apart.
inline constexpr std::array<LandmarkRole, 9> kLandmarkRoles{{
    {"main", true},
    {"article", false},
    {"navigation", true},
    {"banner", true},
    {"contentinfo", true},
    {"complementary", true},
    {"search", true},
    {"form", true},
    {"region", true},
}};
// How many of kLandmarkRoles the walks tell apart.
inline constexpr std::size_t kWalkLandmarks = 8;

// The position of `role` (exact, lower case) in kLandmarkRoles; absent for any other role.
constexpr std::optional<std::size_t> landmark_index(std::string_view role) {
  for (std::size_t i = 0; i < kLandmarkRoles.size(); ++i)
    if (kLandmarkRoles[i].role == role) return i;
  return std::nullopt;
}

// Whether `role` is one of ARIA's landmark roles.
constexpr bool is_aria_landmark(std::string_view role) {
  const auto i = landmark_index(role);
  return i && kLandmarkRoles[*i].aria_landmark;
}

}  // namespace tess::platform::automation
