// Records of the back-end contract: requests go out compact and in declared order, answers are
// read the forgiving way, and a wrong shape fails with a message that quotes nothing.
#include "online/BackEnd.h"

#include <gtest/gtest.h>

namespace {

using namespace online;

// Pins the JSON exchanged with the back end, without any network. ToJson turns request records
// into text that is compared character by character, so member order, spacing, escaping and
// default values are part of the contract. ParseAnswer reads answer text into typed records,
// accepting some differences in type and missing members, while a shape it cannot read raises
// WireError. The error text must not repeat content from the answer.
TEST(OnlineBackEnd, RequestsAreCompactInDeclaredOrder) {
  struct Case {
    std::string json, expected;
  } cases[] = {
      {ToJson(LoginJsonData{.userLoginPwd = "pw123456", .userAccount = "player01"}),
       R"({"userType":1,"userLoginPwd":"pw123456","userAccount":"player01","deviceToken":"123"})"},
      {ToJson(RegisterJsonData{.confirmLoginPwd = "pw", .userAccount = "acc", .userLoginPwd = "pw"}),
       R"({"confirmLoginPwd":"pw","deviceToken":"123","userAccount":"acc","userLoginPwd":"pw","userType":1})"},
      {ToJson(RequestRole{"r1"}), R"({"regionId":"r1"})"},
      {ToJson(RequestRegionalData{"r1", "role9"}), R"({"regionId":"r1","rootId":"role9"})"},
      {ToJson(UpdataName{.userNickname = "小明"}), R"({"userGender":0,"userNickname":"小明"})"},
      {ToJson(GetCustomTypeJson{55555555}), R"({"customType":55555555})"},
      {ToJson(SendCostomTypeJson{55555556, R"({"boss":3})", "n"}),
       R"({"customType":55555556,"info":"{\"boss\":3}","name":"n"})"},
      {ToJson(RequestPaiHangData{.customType = 2}), R"({"customType":2,"ranking":100})"},
      {ToJson(SetPaiHangJsonData{2, "名字", "1234567890123456", "4200"}),
       R"({"customType":2,"info":"名字","outsideId":"1234567890123456","rankingValue":"4200"})"},
      {ToJson(Token{"a", 0, 1, "Bearer"}), R"({"accessToken":"a","expiresIn":0,"loginType":1,"tokenType":"Bearer"})"},
      {ToJson(LoginAndRegisterToken{"a", "7200", "Bearer"}), R"({"accessToken":"a","expiresIn":"7200","tokenType":"Bearer"})"},
  };
  // Members left out of an initializer show up with their defaults, such as userType 1,
  // deviceToken "123" and ranking 100. The info text {"boss":3} is sent as a string, so its quotes
  // are escaped.
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

// The same field may arrive in different types: expiresIn 7200 and "7200" both become the string
// "7200", and success may be true or "true". Null or absent data and msg leave empty strings, and
// unknown members such as extra are ignored.
TEST(OnlineBackEnd, LoginAnswerIsReadLeniently) {
  struct Case {
    const char* answer;
    bool success;
    std::string accessToken, expiresIn, msg;
  } cases[] = {
      {R"({"code":"200","data":{"accessToken":"t1","expiresIn":7200,"tokenType":"Bearer"},"msg":"ok","success":true})",
       true, "t1", "7200", "ok"},
      {R"({"code":200,"data":{"accessToken":"t1","expiresIn":"7200"},"success":"true"})", true, "t1", "7200", ""},
      {R"({"code":"401","data":null,"msg":null,"success":false})", false, "", "", ""},
      {R"({"success":false,"extra":[1,2,3]})", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto a = ParseAnswer<LoginAndRegister>(c.answer);
    EXPECT_EQ(a.success, c.success);
    EXPECT_EQ(a.data.accessToken, c.accessToken);
    EXPECT_EQ(a.data.expiresIn, c.expiresIn);
    EXPECT_EQ(a.msg, c.msg);
  }
}

// Members missing from a list entry do not drop the entry: {"id":"x"} still counts as the second
// role. outsideId is accepted as a number or as a quoted string, and both ids here need more than
// 32 bits.
TEST(OnlineBackEnd, NestedAnswersKeepTheirListsAndLargeIds) {
  const auto regions = ParseAnswer<RegionalInfo>(R"({"code":"200","success":true,"data":[
      {"id":"r1","regionName":"一区","regionStatus":1,"usersRoleDtoList":[]},
      {"id":"r2","regionName":"二区","usersRoleDtoList":[{"id":"role7","userNickname":"","userLevelId":3},{"id":"x"}]}]})");
  ASSERT_EQ(regions.data.size(), 2u);
  EXPECT_TRUE(regions.data[0].usersRoleDtoList.empty());
  ASSERT_EQ(regions.data[1].usersRoleDtoList.size(), 2u);
  EXPECT_EQ(regions.data[1].usersRoleDtoList[0].id, "role7");
  EXPECT_EQ(regions.data[1].usersRoleDtoList[0].userLevelId, 3);

  const auto board = ParseAnswer<GetPaiHangDataInfo>(R"({"code":200,"success":true,"data":[
      {"customTypr":2,"id":1,"info":"甲","outsideId":9876543210123456,"rankingValue":"900"},
      {"info":"乙","outsideId":"1234567890123456","rankingValue":"0"}]})");
  ASSERT_EQ(board.data.size(), 2u);
  EXPECT_EQ(board.data[0].outsideId, 9876543210123456LL);
  EXPECT_EQ(board.data[1].outsideId, 1234567890123456LL);
  EXPECT_EQ(board.data[1].rankingValue, "0");

  // info is a string that happens to hold JSON. Parsing removes one level of escaping and leaves
  // the inner text for the caller to parse.
  const auto custom = ParseAnswer<ResponseForAll<GetCustomResponse>>(
      R"({"code":"200","data":{"customType":55555555,"info":"{\"t\":1}","name":"n","id":"5"},"success":true})");
  EXPECT_EQ(custom.data.customType, 55555555);
  EXPECT_EQ(custom.data.info, R"({"t":1})");
  // Null data is accepted for a plain string payload too, and msg is still read.
  const auto text = ParseAnswer<ResponseForAll<std::string>>(R"({"code":"200","data":null,"msg":"昵称已修改","success":true})");
  EXPECT_TRUE(text.success);
  EXPECT_EQ(text.msg, "昵称已修改");
}

// Each answer contains the word "secret" in a key or a value, so searching the error text for that
// one word detects a quoted answer, whether the failure comes from the JSON syntax, a wrong type,
// invalid UTF-8 or a number out of range.
TEST(OnlineBackEnd, WrongShapesFailWithoutQuotingTheAnswer) {
  const char* answers[] = {
      "<html>secret-page</html>",
      "[\"secret-list\"]",
      R"({"success":{"secret":1}})",
      R"({"data":"secret-text"})",
      R"({"data":{"expiresIn":["secret"]}})",
      R"({"code":"secret", "data":{"accessToken":"t"}, "msg":[1]})",
      "{\"msg\":\"secret\xff\"}",
      R"({"code":1e400,"msg":"secret"})",  // beyond a double: the library says out_of_range
      R"({"msg":"secret","success":-1e999})",
  };
  for (const char* a : answers) {
    SCOPED_TRACE(a);
    try {
      ParseAnswer<LoginAndRegister>(a);
      // Reached when parsing returned normally. An exception of another type is not caught below
      // and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const WireError& e) {
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
  // An integer field takes no fraction, so 1.5 is refused rather than cut to 1.
  EXPECT_THROW(ParseAnswer<GetPaiHangDataInfo>(R"({"data":[{"id":1.5}]})"), WireError);
  // 99999999999 is above 2147483647 and must be refused, not wrapped into a smaller number.
  EXPECT_THROW(ParseAnswer<Token>(R"({"expiresIn":99999999999})"), WireError);
  // 2^63 passes a comparison with the rounded-up max() but does not fit 64 bits.
  EXPECT_THROW(ParseAnswer<GetPaiHangDataInfo>(R"({"data":[{"outsideId":9223372036854775808.0}]})"), WireError);
  // The lower end is different: -2^63 is exactly representable as a double and fits 64 bits, so it
  // is accepted even when written with a decimal point.
  EXPECT_EQ(ParseAnswer<GetPaiHangDataInfo>(R"({"data":[{"outsideId":-9223372036854775808.0}]})").data[0].outsideId,
            INT64_MIN);
}

}  // namespace
