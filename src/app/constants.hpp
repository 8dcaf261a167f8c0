// Values the program is built with.
#pragma once

#include <string_view>

namespace tarvo::app {

// The studio web application in production, and its host.
inline constexpr std::string_view kDefaultOrigin = "https://app.tarvorecords.es";
inline constexpr std::string_view kDefaultHost = "app.tarvorecords.es";

// The outside parties whose pages stay in the window: the studio's second web domain,
// Google's sign-in, Stripe's payments and projects hosted by Supabase.
inline constexpr std::string_view kSecondDomain = "tarvo.studio";
inline constexpr std::string_view kGoogleSignInHost = "accounts.google.com";
inline constexpr std::string_view kStripeDomain = "stripe.com";
inline constexpr std::string_view kSupabaseProjectDomain = "supabase.co";

// Told to pages as __TARVO_MODE__ and sent by the splash page as ?app=.
inline constexpr std::string_view kShellMode = "desktop";

// Added to the root element of every page; the web application styles itself by it.
inline constexpr std::string_view kRootMarkerClass = "tarvo-desktop";

inline constexpr std::string_view kTargetEnvVar = "TARVO_APP_URL";

inline constexpr std::string_view kMainWindowLabel = "main";

// The maker's public web site and the studio's address, opened from the help menu.
inline constexpr std::string_view kPublicSiteOrigin = "https://tarvorecords.es";
inline constexpr std::string_view kContactAddress = "mailto:estudio@tarvorecords.es";

}  // namespace tarvo::app
