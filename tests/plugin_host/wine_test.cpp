// The Windows CLAP and VST3 plugins under Wine: our small hosts, built with
// MinGW, play the lead's notes of one pass through each at the mixed block
// pattern, and what comes out equals the renderer's solo of the lead bit for
// bit, as the native plugins' does; the lead given as its preset file's
// text, and to CLAP also as its factory preset, loaded by key.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lv2/song_driver.h"

namespace {

using songdriver::GLIDE_INSTRUMENT;

// A path as the Windows program sees it: Wine's drive Z: is the root.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

class WindowsPlugin : public testing::TestWithParam<const char*> {};

TEST_P(WindowsPlugin, LeadUnderWineEqualsTheRenderer) {
  const std::string name = GetParam();
  const std::string format = name.substr(0, name.find('_'));
  const bool byKey = name.find("_factory") != std::string::npos;
  const std::string plugin = format == "clap" ? VORNADEL_WINDOWS_CLAP : VORNADEL_WINDOWS_VST3;
  const std::vector<float>& reference = songdriver::soloRender(GLIDE_INSTRUMENT);
  const std::string base = std::string(VORNADEL_PLUGIN_WORK) + "/wine_" + name;
  {
    std::ofstream events(base + ".events");
    for (const songdriver::MidiEvent& e : songdriver::songEvents(GLIDE_INSTRUMENT))
      events << e.frame << ' ' << int{e.bytes[0]} << ' ' << int{e.bytes[1]} << ' ' << int{e.bytes[2]} << '\n';
  }
  std::string pattern;
  for (uint32_t size : songdriver::blockPattern("mixed"))
    pattern += (pattern.empty() ? "" : ",") + std::to_string(size);
  std::remove((base + ".f32").c_str());
  const std::string command =
      "env WINEPREFIX=" VORNADEL_WINE_PREFIX
      " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= wine " VORNADEL_WINE_HOST " " +
      format + " " + windowsPath(plugin) + " " +
      (byKey ? "factory:" + songdriver::presetName(GLIDE_INSTRUMENT)
             : windowsPath(songdriver::presetPath(GLIDE_INSTRUMENT).string())) +
      " " + windowsPath(base + ".events") + " " + std::to_string(reference.size() / 2) + " " + pattern + " " +
      windowsPath(base + ".f32") + " > " + base + ".log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n(see " << base << ".log)";
  songdriver::expectSameFrames(songdriver::readFloats(base + ".f32"), reference);
}

INSTANTIATE_TEST_SUITE_P(Formats, WindowsPlugin, testing::Values("clap", "vst3", "clap_factory"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
