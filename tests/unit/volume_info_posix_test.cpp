// The native volume service on this system: mount points, figures and the volume's text.
#include "platform/volume_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace volumar {
namespace {

TEST(NativeVolumeTest, MountPointFiguresAndTextOfThisSystem) {
  auto& vq = platform::NativeVolumeQuery();
  EXPECT_EQ(vq.MountPointOf("/"), "/");
  const std::string tmp = std::filesystem::temp_directory_path().string();
  const std::string mount = vq.MountPointOf(tmp);
  ASSERT_FALSE(mount.empty());
  EXPECT_EQ(mount.front(), '/');
  EXPECT_EQ(mount.back(), '/');
  // A folder that does not exist belongs to the volume of its nearest existing folder.
  EXPECT_EQ(vq.MountPointOf(tmp + "/no/such/folder"), mount);

  platform::TVolumeFigures f;
  ASSERT_TRUE(vq.QueryFigures(mount, f, nullptr));
  EXPECT_GT(f.ClusterSize, 0);
  EXPECT_GT(f.Capacity, 0);
  EXPECT_GE(f.Free, 0);
  EXPECT_LE(f.Free, f.Capacity);
  std::string reason;
  EXPECT_FALSE(vq.QueryFigures("/no/such/volume/", f, &reason));
  EXPECT_EQ(reason, "No such file or directory");

  const std::string text = vq.VolumeText(mount);
  ASSERT_GE(text.size(), 4u) << text;
  EXPECT_EQ(text.back(), ')');
  EXPECT_NE(text.find(" ("), std::string::npos);
}

}  // namespace
}  // namespace volumar
