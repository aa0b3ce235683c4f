// The table jox takes every message from: both languages take the same
// arguments, the locale picks one, and the packer's English messages are
// put into Chinese whole.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MessagesTest : public ::testing::Test {
 protected:
  void TearDown() override { setLanguage(Language::English); }
};

TEST_F(MessagesTest, EveryTranslationTakesTheArgumentsOfItsEnglishText) {
  ASSERT_GT(tableSize(), 0);
  for (int i = 0; i < tableSize(); ++i) {
    const int id = tableIdAt(i);
    SCOPED_TRACE(englishTextOf(id));
    EXPECT_STRNE(englishTextOf(id), "");
    EXPECT_STRNE(chineseTextOf(id), "") << "no Chinese text";
    EXPECT_EQ(conversionsOf(chineseTextOf(id)), conversionsOf(englishTextOf(id)));
  }
  EXPECT_EQ(conversionsOf("%s has %lld bytes, %zu volume(s), 100%%"), "%s %lld %zu %% ");
}

TEST_F(MessagesTest, TheFirstLocaleVariableSetDecides) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::English},
      {nullptr, nullptr, "C", Language::English},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
      {nullptr, nullptr, "zh_TW", Language::Chinese},
      {nullptr, nullptr, "en_US.UTF-8", Language::English},
      {"C", nullptr, "zh_CN.UTF-8", Language::English},
      {nullptr, "zh_CN.GB18030", "en_GB", Language::Chinese},
      {"", "", "zh_CN", Language::Chinese},  // empty counts as unset
      {"zh_SG", "C", "C", Language::Chinese},
      {nullptr, nullptr, "POSIX", Language::English},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                 (c.lang ? c.lang : "-"));
    EXPECT_EQ(languageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

TEST_F(MessagesTest, SayFormatsInTheChosenLanguage) {
  EXPECT_EQ(say(kTxtUnknownOption, "--bogus"), "unknown option --bogus");
  setLanguage(Language::Chinese);
  EXPECT_EQ(say(kTxtUnknownOption, "--bogus"), "未知选项 --bogus");
  // An engine id takes its Chinese from the installer's string table.
  EXPECT_STREQ(textOf(101), "正在解压 %s");
}

TEST_F(MessagesTest, PackerMessagesAreTranslatedWhole) {
  struct Case {
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"skipped tree/fifo: not a file or folder (a pipe, socket or device)",
       "已跳过 tree/fifo:不是文件或文件夹(管道、套接字或设备)"},
      {"skipped the link tree/l: it leads nowhere (No such file or directory)",
       "已跳过链接 tree/l:它指向不存在的目标(没有那个文件或目录)"},
      {"skipped tree/secret.txt: Permission denied", "已跳过 tree/secret.txt:权限不够"},
      {"skipped the folder tree/private: Some other reason", "已跳过文件夹 tree/private:Some other reason"},
      {"notes.txt exists (-f replaces it)", "notes.txt 已存在(-f 会替换它)"},
      {"a.txt grew while it was read: stored as its first 100 bytes", "a.txt 在读取时变大:只存储了前 100 字节"},
      {"something the table does not know", "something the table does not know"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    setLanguage(Language::English);
    EXPECT_EQ(translateBuilderMessage(c.english), c.english);
    setLanguage(Language::Chinese);
    EXPECT_EQ(translateBuilderMessage(c.english), c.chinese);
  }
}

}  // namespace
