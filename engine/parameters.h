// The plug-in's parameters and identity, written once: the effect, its editor, the renderer and
// the tests include this header, and the build reads the same lines for the files that are not
// C++.
//
// Single source for non-C++ files: cmake/Identity.cmake reads the `inline constexpr` lines
// below with a regular expression (one constant per line, a string in double quotes or an
// integer, nothing else on the line) and sets VASTREL_<NAME> variables from them, e.g.
// kVendorName -> VASTREL_VENDOR_NAME. resources/identity.rh.in turns those into #defines for
// windres (Vastrel.rc includes the configured identity.rh), and any other generated file (a
// plug-in description in another format, say) goes through configure_file the same way.
// resources/make_art.py reads the name, the vendor version and the copyright for the credits
// picture; the pictures are committed, so run it again after changing those.
// So: change a value here, and every file that shows it follows at the next configure. Keep the
// format of these lines as it is, or the reader fails the configure naming the missing value.
//
// No includes and no macros: any C++20 translation unit can use this, host-side code included.
#pragma once

namespace vastrel {

/// Parameter indices, which are also the editor's control tags.
enum ParameterIndex : int {
  kParamOnOff = 0,
  kParamSize = 1,
  kParamDryWet = 2,
};

inline constexpr int kNumParams = 3;
inline constexpr int kNumPrograms = 8;

/// Names and labels the host shows, by parameter index. The labels of on/off and Dry/Wet are two
/// spaces: hosts that pad the column get the same width for all three.
inline constexpr const char* kParameterNames[kNumParams] = {"on/off", "Size", "Dry/Wet"};
inline constexpr const char* kParameterLabels[kNumParams] = {"  ", "%", "  "};
/// The values of every program of a fresh bank.
inline constexpr float kParameterDefaults[kNumParams] = {1.0f, 0.5f, 0.5f};

/// The four characters of the unique id, first one in the most significant byte.
inline constexpr char kUniqueIdText[] = "Kzoa";
inline constexpr int kUniqueId =
    static_cast<int>((static_cast<unsigned>(kUniqueIdText[0]) << 24) | (static_cast<unsigned>(kUniqueIdText[1]) << 16) |
                     (static_cast<unsigned>(kUniqueIdText[2]) << 8) | static_cast<unsigned>(kUniqueIdText[3]));

/// The effect's name, which is also the product's.
inline constexpr char kEffectName[] = "Vastrel";
inline constexpr char kVendorName[] = "Corvane";
/// What effGetVendorVersion answers; the version record shows it as "1.007".
inline constexpr int kVendorVersion = 1007;
/// The version record's company and copyright strings.
inline constexpr char kCompanyName[] = "Corvane <support@corvane.example>";
inline constexpr char kCopyright[] = "Copyright (C) 2026 Corvane";
/// Module version, major.minor.patch.build.
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionPatch = 0;
inline constexpr int kVersionBuild = 1;

/// The LV2 build's names for itself: the plug-in's URI (hosts key saved sessions on it, so it
/// never changes once published), its editor's URI, and the licence its description points to.
inline constexpr char kPluginUri[] = "https://corvane.example/plugins/vastrel";
inline constexpr char kEditorUri[] = "https://corvane.example/plugins/vastrel#ui";
inline constexpr char kLicenseUri[] = "http://spdx.org/licenses/ISC";
/// The CLAP build's id, reverse-domain: hosts key saved sessions on it, so it never changes
/// once published.
inline constexpr char kClapId[] = "example.corvane.vastrel";
/// The name every program of a fresh bank carries.
inline constexpr char kInitProgramName[] = "Init";

}  // namespace vastrel
