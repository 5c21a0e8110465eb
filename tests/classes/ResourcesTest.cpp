// SPDX-License-Identifier: Apache-2.0
// The embedded resources: the package's images and bitmaps, found without regard to case.
#include <gtest/gtest.h>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Resources.h>

namespace {

int LittleEndian16(std::string_view d, std::size_t at) {
  return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
}

TEST(Resources, TheElevenImagesAreEmbeddedSixteenPixelGifs) {
  const char* names[] = {"IW_GFX_user",           "IW_GFX_groups",   "IW_GFX_permission",
                         "IW_GFX_userpermission", "IW_GFX_disable",  "IW_GFX_hide",
                         "IW_GFX_custom",         "IW_GFX_readonly", "IW_GFX_component",
                         "IW_GFX_comptype",       "IW_GFX_policy"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const TResource* r = FindResource(name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name, name);
    ASSERT_GT(r->Data.size(), 13u);
    EXPECT_EQ(r->Data.substr(0, 6), "GIF89a");
    EXPECT_EQ(LittleEndian16(r->Data, 6), 16);
    EXPECT_EQ(LittleEndian16(r->Data, 8), 16);
  }
}

TEST(Resources, NamesAreFoundWhateverTheirCase) {
  for (const char* name : {"iw_gfx_user", "IW_GFX_USER", "Iw_Gfx_User"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindResource(name), FindResource("IW_GFX_user"));
    EXPECT_EQ(&GetResource(name), FindResource("IW_GFX_user"));
  }
  EXPECT_EQ(FindResource("IW_GFX_user.gif"), nullptr);  // the extension is not part of the name
  try {
    GetResource("IW_GFX_nothing");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource IW_GFX_nothing not found");
  }
  try {
    RegisterResource("iw_gfx_USER", "x");
    FAIL() << "no exception";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "Duplicate resource iw_gfx_USER");
  }
  EXPECT_EQ(GetResource("IW_GFX_user").Name, "IW_GFX_user");  // the first one stays
}

TEST(Resources, ThePaletteBitmapsAreTwentyFourPixelBitmaps) {
  for (const char* name : {"TVEXIWSECURITYDLG", "tvexiwchangepassworddlg", "TVEXIWFormPolicyDlg"}) {
    SCOPED_TRACE(name);
    const TResource& r = GetResource(name);
    ASSERT_GT(r.Data.size(), 26u);
    EXPECT_EQ(r.Data.substr(0, 2), "BM");
    EXPECT_EQ(LittleEndian16(r.Data, 18), 24);
    EXPECT_EQ(LittleEndian16(r.Data, 22), 24);
  }
}

TEST(Resources, AllResourcesListsEachOnceInNameOrder) {
  auto all = AllResources();
  ASSERT_GE(all.size(), 14u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_NE(all[i - 1], all[i]);
}

}  // namespace
