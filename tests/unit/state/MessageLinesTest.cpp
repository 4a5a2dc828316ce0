// Message texts are single lines: the help memo shows one message per line and adds its own
// blank lines between blocks.
#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace flc::state {
namespace {

TEST(MessageTexts, AreSingleLinesInBothLanguages) {
    for (const int language : {kEnglish, kChinese}) {
        for (int i = 0; i < kMessageCount; ++i) {
            EXPECT_EQ(lookupMessage(i, language).find_first_of("\r\n"), std::string_view::npos)
                << "message " << i << " language " << language;
        }
        for (int i = 0; i < addedMsg::kCount; ++i) {
            const std::string_view text = lookupAddedMessage(i, language);
            EXPECT_FALSE(text.empty()) << "added " << i << " language " << language;
            EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos)
                << "added " << i << " language " << language;
        }
        EXPECT_TRUE(lookupAddedMessage(-1, language).empty());
        EXPECT_TRUE(lookupAddedMessage(addedMsg::kCount, language).empty());
    }
}

} // namespace
} // namespace flc::state
