// The container table is read alike by the help and the refusals: every
// row's extension is named there with what it writes, and the extensions
// that are only read are refused for output by those names.
#include "media/containers.h"

#include <gtest/gtest.h>

#include <string>

#include "media/media.h"
#include "media/video/codec_policy.h"

namespace autocolor::media {
namespace {

TEST(ContainersTest, TheHelpAndTheRefusalsNameEveryRow) {
  const std::string help = VideoOutputsHelp();
  std::string refusal;
  try {
    OutputKind("clip.mxf");  // read, never written
    ADD_FAILURE() << ".mxf is no output";
  } catch (const UsageError& e) {
    refusal = e.what();
  }
  for (const Container& c : Containers()) {
    const std::string ext = std::string(".") + c.extension;
    EXPECT_NE(help.find(ext), std::string::npos) << ext << " in " << help;
    EXPECT_NE(help.find(CodecNamed(c.defaultCodec).help), std::string::npos) << ext;
    EXPECT_NE(refusal.find(ext), std::string::npos) << ext << " in " << refusal;
    EXPECT_EQ(OutputKind("clip" + ext), MediaKind::kVideo) << ext;
    EXPECT_EQ(ContainerOf("DIR.x/Clip." + std::string(c.extension)), &c);
  }
  EXPECT_EQ(ContainerOf("clip.png"), nullptr);
  EXPECT_EQ(ListOf({"a"}, "or"), "a");
  EXPECT_EQ(ListOf({"a", "b", "c"}, "or"), "a, b or c");
}

}  // namespace
}  // namespace autocolor::media
