/*
 * Exercises the download service across several duties: numbering missions, refusing a URL already
 * held, and merging a refused duplicate's flag into the held mission. It also covers reusing
 * stopped missions, listing active ones by index, answering interface queries by GUID and version,
 * binding an observer through the host's own query, and shutting down. Missions use a stub
 * session, so they fail or block but still hold their URL until stopped. Stopping a mission takes
 * it off the active list and keeps it for the next accepted request.
 */
#include "engine/CDownLoadService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/FixedText.h"
#include "support/StubHttpSession.h"

namespace plovermist {
namespace {

// With blockUntilInterrupted set, each session blocks until it is interrupted; only the
// destruction test asks for that.
TransferPlatform StubPlatform(bool blockUntilInterrupted = false) {
    TransferPlatform platform;
    platform.newHttpSession = [blockUntilInterrupted] {
        return std::make_unique<test::StubHttpSession>(blockUntilInterrupted);
    };
    return platform;
}

// Zeroed first so no byte of the record is left undefined; flag is the byte that a refused
// duplicate may merge into the held mission.
DownLoadRequest Request(const std::string& url, std::uint8_t flag = 0) {
    DownLoadRequest request = DownLoadRequest::Zeroed();
    request.flag = flag;
    CopyText(request.fileName, "file.bin");
    CopyText(request.localDir, "/nonexistent-plovermist-test-dir");
    CopyText(request.url, url);
    return request;
}

constexpr std::uint32_t kDuplicate = IDownLoadService::kDuplicate;

TEST(DownLoadService, NumbersAcceptedRequestsAndRefusesHeldUrls) {
    CDownLoadService service(StubPlatform());
    const auto a = Request("http://host/down/a");

    // A null request is refused with 0, which no accepted request gets, since ids start at 1.
    EXPECT_EQ(service.AddMission(1, nullptr), 0u);
    EXPECT_EQ(service.AddMission(1, &a), 1u);
    // kDuplicate comes back instead of an id while a mission with an identical URL is held.
    EXPECT_EQ(service.AddMission(1, &a), kDuplicate) << "the same URL while the first is held";
    const auto other = Request("http://host/down/b");
    // The refusal did not use up 2, so ids count accepted requests only.
    EXPECT_EQ(service.AddMission(1, &other), 2u) << "a refusal uses no id";
    const auto upper = Request("http://host/down/A");
    EXPECT_EQ(service.AddMission(1, &upper), 3u) << "URLs that differ in case are different";
    EXPECT_EQ(service.GetMissionCount(), 3);

    // The missions have failed by now (no network) and still refuse their URL.
    EXPECT_EQ(service.AddMission(1, &a), kDuplicate);
    // GetMissionAt indexes the active missions in the order they were accepted, so index 2 is the
    // third one, id 3.
    EXPECT_EQ(service.GetMissionAt(0)->MissionId(), 1);
    EXPECT_EQ(service.GetMissionAt(2)->MissionId(), 3);
}

struct FlagRow {
    const char* what;
    std::uint8_t heldFlag;
    std::uint8_t duplicateFlag;
    std::uint8_t expected;
};

class DownLoadServiceFlag : public testing::TestWithParam<FlagRow> {};

// The held flag becomes 1 only when the duplicate carries exactly 1. A duplicate carrying 0 or 2
// leaves the held flag as it was, 1 staying 1 and 0 staying 0.
TEST_P(DownLoadServiceFlag, DuplicateOnlyEverRaisesTheHeldFlagToOne) {
    const FlagRow& row = GetParam();
    CDownLoadService service(StubPlatform());
    const auto held = Request("http://host/down/x", row.heldFlag);
    const auto duplicate = Request("http://host/down/x", row.duplicateFlag);
    ASSERT_EQ(service.AddMission(1, &held), 1u);
    EXPECT_EQ(service.AddMission(1, &duplicate), kDuplicate);
    EXPECT_EQ(service.GetMissionAt(0)->Request().flag, row.expected);
}

// The last argument names each instance after its row's what field.
INSTANTIATE_TEST_SUITE_P(Rows, DownLoadServiceFlag,
                         testing::Values(FlagRow{"OneRaisesZero", 0, 1, 1},
                                         FlagRow{"ZeroNeverClearsOne", 1, 0, 1},
                                         FlagRow{"ZeroLeavesZero", 0, 0, 0},
                                         FlagRow{"OtherValuesChangeNothing", 0, 2, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(DownLoadService, ReusesStoppedMissionsLastInFirstOutWithFreshIds) {
    CDownLoadService service(StubPlatform());
    const auto a = Request("http://host/down/a");
    const auto b = Request("http://host/down/b");
    const auto c = Request("http://host/down/c");
    ASSERT_EQ(service.AddMission(1, &a), 1u);
    ASSERT_EQ(service.AddMission(1, &b), 2u);
    ASSERT_EQ(service.AddMission(1, &c), 3u);
    CDownLoadMission* missionA = service.GetMissionAt(0);
    CDownLoadMission* missionB = service.GetMissionAt(1);

    // Stopping B and then A makes A the last one stopped; only C stays active, now at index 0.
    missionB->Stop();
    missionA->Stop();
    EXPECT_EQ(service.GetMissionCount(), 1);
    // A stopped mission no longer holds its URL.
    const auto d = Request("http://host/down/b");
    // d repeats b's URL and is accepted because the stopped mission no longer holds it; it reuses
    // A and gets the next id, 4.
    EXPECT_EQ(service.AddMission(1, &d), 4u);
    // A reused mission joins the end of the active list, after C.
    EXPECT_EQ(service.GetMissionAt(1), missionA) << "the last stopped is reused first";
    const auto e = Request("http://host/down/e");
    EXPECT_EQ(service.AddMission(1, &e), 5u);
    EXPECT_EQ(service.GetMissionAt(2), missionB);
    // The reused mission takes the new id and the new request, not the ones it had before.
    EXPECT_EQ(missionB->MissionId(), 5);
    EXPECT_STREQ(missionB->Request().url, "http://host/down/e");
}

TEST(DownLoadService, MissionEndedForAMissionNotActiveChangesNothing) {
    CDownLoadService service(StubPlatform());
    const auto a = Request("http://host/down/a");
    ASSERT_EQ(service.AddMission(1, &a), 1u);
    CDownLoadMission* mission = service.GetMissionAt(0);
    mission->Stop();
    ASSERT_EQ(service.GetMissionCount(), 0);

    // Ending a mission that is already free must not list it a second time.
    service.OnMissionEnded(DownLoadResult_Stopped, mission);  // already free
    // A mission with no sink that this service never created.
    CDownLoadMission foreign(nullptr, StubPlatform());
    service.OnMissionEnded(DownLoadResult_Stopped, &foreign);
    EXPECT_EQ(service.GetMissionCount(), 0);
    const auto b = Request("http://host/down/b");
    EXPECT_EQ(service.AddMission(1, &b), 2u);
    // Only b's mission is active, so index 1 answers null.
    EXPECT_EQ(service.GetMissionAt(0), mission) << "the one free mission, listed once";
    EXPECT_EQ(service.GetMissionAt(1), nullptr);
}

TEST(DownLoadService, GetMissionAtAnswersNullAtTheCountAndRaisesBelowZero) {
    CDownLoadService service(StubPlatform());
    EXPECT_EQ(service.GetMissionAt(0), nullptr);
    // A negative index throws, while an index equal to the count answers null, both on an empty
    // service and on one with a mission.
    EXPECT_THROW(service.GetMissionAt(-1), InvalidArgException);
    const auto a = Request("http://host/down/a");
    ASSERT_EQ(service.AddMission(1, &a), 1u);
    EXPECT_NE(service.GetMissionAt(0), nullptr);
    EXPECT_EQ(service.GetMissionAt(1), nullptr);
    EXPECT_THROW(service.GetMissionAt(-1), InvalidArgException);
}

struct QueryRow {
    const char* what;
    Guid guid;
    std::uint32_t version;
    bool answered;
};

class DownLoadServiceQuery : public testing::TestWithParam<QueryRow> {};

// Rows marked answered must get the service back as IDownLoadService, and all other rows must get
// null.
TEST_P(DownLoadServiceQuery, AnswersKnownInterfacesInCompatibleVersions) {
    CDownLoadService service(StubPlatform());
    IUnknownEx* answer = service.QueryInterface(GetParam().guid, GetParam().version);
    if (GetParam().answered) {
        EXPECT_EQ(answer, static_cast<IDownLoadService*>(&service));
    } else {
        EXPECT_EQ(answer, nullptr);
    }
}

constexpr Guid kService = CDownLoadService::kServiceGuid;
constexpr Guid kUnknown = CDownLoadService::kUnknownGuid;
// A GUID the rows expect to be refused even at a version the service accepts.
constexpr Guid kOneByteOff{
    0xE0B37184, 0x6FBE, 0x44AC, {0xA4, 0x83, 0xAB, 0xA6, 0x89, 0x9B, 0x33, 0xD5}};

// For the service GUID, 0x08030100, 0x08030000 and 0x080301FF are answered, while 0x08030200,
// 0x08010100 and 0x07030100 are not. The unknown GUID is answered at 0x08010100 but not at
// 0x08010200 or 0x08030100. The observer GUID is never answered by the service.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownLoadServiceQuery,
    testing::Values(QueryRow{"ServiceMinorOne", kService, 0x08030100, true},
                    QueryRow{"ServiceMinorZero", kService, 0x08030000, true},
                    QueryRow{"LastByteNeverMatters", kService, 0x080301FF, true},
                    QueryRow{"ServiceMinorTwo", kService, 0x08030200, false},
                    QueryRow{"ServiceOtherMajor", kService, 0x08010100, false},
                    QueryRow{"ServiceOtherFamily", kService, 0x07030100, false},
                    QueryRow{"UnknownMinorOne", kUnknown, 0x08010100, true},
                    QueryRow{"UnknownMinorTwo", kUnknown, 0x08010200, false},
                    QueryRow{"UnknownOtherMajor", kUnknown, 0x08030100, false},
                    QueryRow{"ObserverIsNotAnswered", IDownLoadObserver::kGuid, 0x08010100, false},
                    QueryRow{"GuidOffByOneByte", kOneByteOff, 0x08030100, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A host that answers the observer query with itself, or with nothing.
class Host final : public IDownLoadObserver {
public:
    // answers decides whether QueryInterface hands back this for the observer GUID.
    explicit Host(bool answers) : answers(answers) {}
    // Does nothing, since the hosts live on the test's stack.
    void Release() override {}
    IUnknownEx* QueryInterface(const Guid& guid, std::uint32_t version) override {
        // Kept so the test can check which version the service asked for.
        lastVersion = version;
        return answers && guid == IDownLoadObserver::kGuid ? this : nullptr;
    }
    bool answers;
    std::uint32_t lastVersion = 0;
};

TEST(DownLoadService, BindObserverKeepsWhatTheHostAnswers) {
    CDownLoadService service(StubPlatform());
    Host observer(true);
    Host silent(false);

    EXPECT_TRUE(service.BindObserver(&observer));
    EXPECT_EQ(service.Observer(), &observer);
    // The service queries the host at version 0x08010100.
    EXPECT_EQ(observer.lastVersion, 0x08010100u);

    // A host that refuses the query makes the bind fail and clears the observer bound before.
    EXPECT_FALSE(service.BindObserver(&silent));
    EXPECT_EQ(service.Observer(), nullptr);

    EXPECT_TRUE(service.BindObserver(&observer));
    // A null host also fails the bind and clears the observer.
    EXPECT_FALSE(service.BindObserver(nullptr));
    EXPECT_EQ(service.Observer(), nullptr);
}

TEST(DownLoadService, ReleaseDestroysTheService) {
    // Made with new because Release is expected to delete it.
    auto* service = new CDownLoadService(StubPlatform());
    const auto a = Request("http://host/down/a");
    ASSERT_EQ(service->AddMission(1, &a), 1u);
    EXPECT_TRUE(service->IsValidInstance());
    service->Release();  // the leak and sanitizer builds tell if it did not
}

TEST(DownLoadService, DestructionStopsMissionsBlockedInTheNetwork) {
    // Each session blocks until interrupted, so all three workers are waiting in the network when
    // the service is destroyed.
    auto service = std::make_unique<CDownLoadService>(StubPlatform(/*blockUntilInterrupted=*/true));
    for (const char* url : {"http://host/down/a", "http://host/down/b", "http://host/down/c"}) {
        const auto request = Request(url);
        ASSERT_NE(service->AddMission(1, &request), 0u);
    }
    service.reset();  // hangs if a worker blocked in the network is not woken
    SUCCEED();
}

}  // namespace
}  // namespace plovermist
