/*
 * Checks the car setup in memory, in hand-built bodies of older layouts and in whole files. The
 * setup tests build on ValidSetup, change a few fields and use Differs to see whether anything
 * else moved. Bodies reach ReadBody through a memory stream, while Save and Load work on files in
 * a TempDir, with a MessageRecorder catching what is reported. One rule runs through the refused
 * reads: the setup in memory stays as it was. The gear code test covers the ratio formula and its
 * inverse on their own.
 */
#include "vehicle/car_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/binary_stream.h"
#include "support/temp_dir.h"
#include "vehicle/vehicle_test_support.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;

// Every value lies inside its range, as the end of the clamp test proves, and the axles differ, so
// swapping rear and front shows up. A new value outside its range would fail that test, and Load
// would refuse the saved file as damaged.
CarSetup ValidSetup() {
    CarSetup s;
    // Differs compares the reserved bytes too; left uninitialised, two setups from this function
    // could come out as different.
    std::memset(&s, 0, sizeof s);
    // Bit 0, the symmetric flag, stays clear: with 0x84 the left and right cambers and pressures
    // below may differ, where Clamp would otherwise level them.
    s.flags = 0x80 | 0x04;
    s.valueA1 = 7;
    s.addedMassPosition = 40;
    s.valueA3 = 2;
    s.brakeTorque = 2600;
    s.rearWingAngle = 12;
    s.frontWingAngle = 6;
    s.addedMass = 20;
    s.intakeRestriction = 10;
    s.maxSteeringLock = 30;
    s.parallelSteer = 60;
    s.brakeBalance = 58;
    s.engineBrakingReduction = 15;
    s.centreDiffType = 1;
    s.centreViscousFactor = 8;
    s.centreTorqueSplit = 40;
    const uint16_t gears[7] = {20000, 14000, 10000, 7800, 6400, 5500, 0};
    std::memcpy(s.gearCodes, gears, sizeof gears);
    s.finalDriveCode = 30000;
    s.driverAnimation = 0x5A;
    s.bodyOption = 1;
    s.tcSlipTarget = 80;
    s.tcMinSpeed = 8;
    for (int i = 0; i < 2; ++i) {
        SetupAxle& a = s.axles[i];
        a.baseHeight = -0.01f * float(i + 1);
        a.springRate = 60000.0f + float(i) * 5000;
        a.bumpDamping = 3000;
        a.reboundDamping = 4500;
        a.antiRollStiffness = 12000;
        a.toe = uint8_t(9 + i);
        a.steeringAxisLean = uint8_t(i * 60);
        a.tyreType = uint8_t(2 + i);
        a.tyreTemperature = 90;
        a.camberLeft = uint8_t(35 + i);
        a.camberRight = uint8_t(33 + i);
        a.diffPreload = 10;
        a.diffType = 3;
        a.diffViscousFactor = 10;
        a.diffPowerLocking = 40;
        a.diffCoastLocking = 20;
        a.pressureLeft = int16_t(190 + i);
        a.pressureRight = int16_t(185 + i);
    }
    return s;
}

// Reads a bare body without a file header, so the caller supplies the version. `setup` goes in
// with its old values, because older bodies leave some fields untouched. A non-null `left` gets
// the unread byte count; 0 after a good read shows that the whole layout was consumed.
bool ReadBodyFrom(const Bytes& b, int version, CarSetup& setup, size_t* left = nullptr) {
    BinaryStream s;
    s.OpenBody(b.Data(), b.Size());
    bool ok = setup.ReadBody(s, version);
    if (left) *left = s.Remaining();
    return ok;
}

// A version 249 body: no sub-version, radians, pascals and wide numbers.
Bytes Version249Body() {
    Bytes b;
    // Brake balance and wing angles hold 655 units a step, and the remainders must drop out: 655 *
    // 59 + 300 = 38945 comes back as 59, 655 * 5 + 100 = 3375 as 5. 38945 exceeds 32767, so the
    // word has to be read as unsigned.
    b.F32(2400).F32(0).I16(655 * 59 + 300).I16(0).I16(655 * 12).I16(655 * 5 + 100);
    // The lock is 30 degrees, 0.753 becomes 75, 6.6 rounds up to 7 and 32768 / 655 = 50.03 gives a
    // torque split of 50.
    b.F32(30 * Pi / 180).F32(0.753f).F32(6.6f).I16(32768);
    b.I16(30000);
    for (int g = 1; g <= 6; ++g) b.I16(g * 1000);
    b.U8(5).U8(3).U8(100).U8(10);
    // Type 9 lies above the highest type, 7, and forces the clamp on the rear axle; type 2 is in
    // range and has an optimum temperature.
    const int32_t tyreTypes[2] = {9, 2};
    for (int i = 0; i < 2; ++i) {
        b.F32(-0.02f).F32(50000).F32(3000).F32(5000).F32(10000).F32(0);
        b.F32(Pi / 1800);  // toe +0.1 degree
        b.F32(-Pi / 180);  // camber -1 degree
        b.F32(12.4f);      // viscous factor
        b.I32(tyreTypes[i]);
        b.F32(180000);     // Pa
    }
    return b;
}

}  // namespace

TEST(CarSetup, ClampBringsEveryFieldIntoRange) {
    // Brake balance 150 moves to the nearest limit, 95, but body option 17 falls back to 0, and so
    // does a brake torque that is negative, infinite or NaN. Cases that expect their own value
    // back, such as body option 16 or pressure -300, catch a limit set too tight.
    struct Case {
        const char* what;
        std::function<void(CarSetup&)> set;
        std::function<bool(const CarSetup&)> expect;
    } cases[] = {
        {"brake balance 150", [](CarSetup& s) { s.brakeBalance = 150; }, [](const CarSetup& s) { return s.brakeBalance == 95; }},
        {"brake balance 2", [](CarSetup& s) { s.brakeBalance = 2; }, [](const CarSetup& s) { return s.brakeBalance == 5; }},
        {"added-mass position", [](CarSetup& s) { s.addedMassPosition = 150; }, [](const CarSetup& s) { return s.addedMassPosition == 100; }},
        {"tyre type 9", [](CarSetup& s) { s.axles[1].tyreType = 9; }, [](const CarSetup& s) { return s.axles[1].tyreType == 7; }},
        {"lock 50", [](CarSetup& s) { s.maxSteeringLock = 50; }, [](const CarSetup& s) { return s.maxSteeringLock == 45; }},
        {"lock 3", [](CarSetup& s) { s.maxSteeringLock = 3; }, [](const CarSetup& s) { return s.maxSteeringLock == 9; }},
        {"NaN brake torque", [](CarSetup& s) { s.brakeTorque = std::numeric_limits<float>::quiet_NaN(); }, [](const CarSetup& s) { return s.brakeTorque == 0; }},
        {"infinite brake torque", [](CarSetup& s) { s.brakeTorque = std::numeric_limits<float>::infinity(); }, [](const CarSetup& s) { return s.brakeTorque == 0; }},
        {"negative brake torque", [](CarSetup& s) { s.brakeTorque = -10; }, [](const CarSetup& s) { return s.brakeTorque == 0; }},
        {"negative base height", [](CarSetup& s) { s.axles[0].baseHeight = -0.3f; }, [](const CarSetup& s) { return s.axles[0].baseHeight == -0.3f; }},
        {"NaN base height", [](CarSetup& s) { s.axles[0].baseHeight = std::nanf(""); }, [](const CarSetup& s) { return s.axles[0].baseHeight == 0; }},
        {"negative spring", [](CarSetup& s) { s.axles[1].springRate = -1; }, [](const CarSetup& s) { return s.axles[1].springRate == 0; }},
        {"gear code 65535", [](CarSetup& s) { s.gearCodes[3] = 65535; }, [](const CarSetup& s) { return s.gearCodes[3] == 65534; }},
        {"gear code 65534", [](CarSetup& s) { s.gearCodes[3] = 65534; }, [](const CarSetup& s) { return s.gearCodes[3] == 65534; }},
        {"final drive 65535", [](CarSetup& s) { s.finalDriveCode = 65535; }, [](const CarSetup& s) { return s.finalDriveCode == 65534; }},
        {"body option 16", [](CarSetup& s) { s.bodyOption = 16; }, [](const CarSetup& s) { return s.bodyOption == 16; }},
        {"body option 17", [](CarSetup& s) { s.bodyOption = 17; }, [](const CarSetup& s) { return s.bodyOption == 0; }},
        {"reserved bytes", [](CarSetup& s) { s.reserved18 = 3; s.axles[0].reserved30 = 4; }, [](const CarSetup& s) { return s.reserved18 == 0 && s.axles[0].reserved30 == 0; }},
        {"viscous factor 0", [](CarSetup& s) { s.axles[0].diffViscousFactor = 0; s.centreViscousFactor = 0; }, [](const CarSetup& s) { return s.axles[0].diffViscousFactor == 1 && s.centreViscousFactor == 1; }},
        {"locking 90 and 5", [](CarSetup& s) { s.axles[0].diffPowerLocking = 90; s.axles[0].diffCoastLocking = 5; }, [](const CarSetup& s) { return s.axles[0].diffPowerLocking == 80 && s.axles[0].diffCoastLocking == 10; }},
        {"traction control", [](CarSetup& s) { s.tcSlipTarget = 255; s.tcMinSpeed = 0; }, [](const CarSetup& s) { return s.tcSlipTarget == 200 && s.tcMinSpeed == 5; }},
        {"tyre temperature 0", [](CarSetup& s) { s.axles[0].tyreTemperature = 0; }, [](const CarSetup& s) { return s.axles[0].tyreTemperature == 20; }},
        {"A3 and toe", [](CarSetup& s) { s.valueA3 = 9; s.axles[0].toe = 30; }, [](const CarSetup& s) { return s.valueA3 == 6 && s.axles[0].toe == 18; }},
        {"pressures are free", [](CarSetup& s) { s.axles[0].pressureLeft = -300; }, [](const CarSetup& s) { return s.axles[0].pressureLeft == -300; }},
    };
    for (const Case& c : cases) {
        CarSetup s = ValidSetup();
        c.set(s);
        s.Clamp();
        EXPECT_TRUE(c.expect(s)) << c.what;
    }
    CarSetup valid = ValidSetup();
    CarSetup clamped = valid;
    clamped.Clamp();
    EXPECT_FALSE(clamped.Differs(valid));
}

TEST(CarSetup, SymmetricFlagMakesRightFollowLeft) {
    CarSetup s = ValidSetup();
    // With bit 0 clear the sides must stay apart, 35 and 33 at the rear; otherwise the check after
    // setting the flag would prove nothing.
    s.Clamp();
    EXPECT_NE(s.axles[0].camberRight, s.axles[0].camberLeft);  // asymmetric without the flag
    s.flags |= 1;
    s.Clamp();
    for (const SetupAxle& a : s.axles) {
        EXPECT_EQ(a.camberRight, a.camberLeft);
        EXPECT_EQ(a.pressureRight, a.pressureLeft);
    }
}

TEST(CarSetup, DiffersComparesEveryByte) {
    CarSetup a = ValidSetup(), b = ValidSetup();
    EXPECT_FALSE(a.Differs(b));
    b.axles[1].reserved30 = 1;
    EXPECT_TRUE(a.Differs(b));
    b = a;
    b.reserved18 = 1;
    EXPECT_TRUE(a.Differs(b));
}

TEST(CarSetup, CountsOffRoadTyresAndChecksBodyOptionAtUse) {
    // Types 6 and 7 count as off-road, once per axle and not per wheel: 7 with 0 gives 1, 6 with 7
    // gives 2, and type 5 does not count.
    struct Case {
        int rear, front, count;
    } cases[] = {{6, 7, 2}, {7, 0, 1}, {0, 5, 0}, {3, 4, 0}, {6, 6, 2}};
    for (const Case& c : cases) {
        CarSetup s = ValidSetup();
        s.axles[0].tyreType = uint8_t(c.rear);
        s.axles[1].tyreType = uint8_t(c.front);
        EXPECT_EQ(s.CountOffRoadTyres(), c.count) << c.rear << "/" << c.front;
    }
    CarSetup s = ValidSetup();
    // Clamp accepts options up to 16 without knowing how many the car has. ChosenBodyOption takes
    // that count and returns 0 for an index at or beyond it, so option 16 needs a count of 17.
    s.bodyOption = 16;
    EXPECT_EQ(s.ChosenBodyOption(16), 0);
    EXPECT_EQ(s.ChosenBodyOption(17), 16);
    s.bodyOption = 2;
    EXPECT_EQ(s.ChosenBodyOption(3), 2);
    EXPECT_EQ(s.ChosenBodyOption(0), 0);
}

TEST(CarSetupFile, SaveAndLoadRoundTrip) {
    TempDir dir;
    std::string path = dir.File("ABC_race.set");
    CarSetup out = ValidSetup();
    ASSERT_TRUE(out.Save(path.c_str()));
    CarSetup in;
    // The filling makes a field that Load leaves unset show up in Differs; zeros might match by
    // chance.
    std::memset(&in, 0xEE, sizeof in);
    ASSERT_TRUE(in.Load(path.c_str()));
    EXPECT_FALSE(in.Differs(out));
}

TEST(CarSetupFile, Version249IsConverted) {
    CarSetup s = ValidSetup();
    // These four differ from ValidSetup (20, 10, 15 and 0 there), so the checks below can tell a
    // kept value from a default.
    s.addedMass = 77;
    s.intakeRestriction = 20;
    s.engineBrakingReduction = 40;
    s.gearCodes[6] = 12345;
    size_t left = 1;
    ASSERT_TRUE(ReadBodyFrom(Version249Body(), 249, s, &left));
    EXPECT_EQ(left, 0u);
    // The conversion replaces these three: the flags went in as 0x84, the added-mass position as
    // 40 and valueA1 as 7.
    EXPECT_EQ(s.flags, 0x80);
    EXPECT_EQ(s.addedMassPosition, 50);
    EXPECT_EQ(s.valueA1, 0);
    EXPECT_FLOAT_EQ(s.brakeTorque, 2400);
    EXPECT_EQ(s.brakeBalance, 59);
    EXPECT_EQ(s.rearWingAngle, 12);
    EXPECT_EQ(s.frontWingAngle, 5);
    EXPECT_EQ(s.addedMass, 77);  // not in older files: kept
    EXPECT_EQ(s.intakeRestriction, 20);
    EXPECT_EQ(s.engineBrakingReduction, 40);
    EXPECT_EQ(s.gearCodes[6], 12345);
    EXPECT_EQ(s.maxSteeringLock, 30);
    EXPECT_EQ(s.parallelSteer, 75);
    EXPECT_EQ(s.centreDiffType, 1);
    EXPECT_EQ(s.centreViscousFactor, 7);
    EXPECT_EQ(s.centreTorqueSplit, 50);
    EXPECT_EQ(s.finalDriveCode, 30000);
    EXPECT_EQ(s.gearCodes[0], 1000);
    EXPECT_EQ(s.gearCodes[5], 6000);
    EXPECT_EQ(s.driverAnimation, 5);
    EXPECT_EQ(s.tcMinSpeed, 10);
    for (const SetupAxle& a : s.axles) {
        EXPECT_EQ(a.toe, 10);
        EXPECT_EQ(a.steeringAxisLean, 0);
        // Camber is coded as 45 plus 10 per degree, so -1 degree gives 35. The body has one camber
        // and one pressure per axle, and both sides receive it.
        EXPECT_EQ(a.camberLeft, 35);
        EXPECT_EQ(a.camberRight, 35);
        // No axle value in the body states the differential type, locking or preload; the
        // conversion fills them in over the 3, 40, 20 and 10 of ValidSetup.
        EXPECT_EQ(a.diffType, 2);
        EXPECT_EQ(a.diffViscousFactor, 12);
        EXPECT_EQ(a.diffPowerLocking, 25);
        EXPECT_EQ(a.diffCoastLocking, 25);
        EXPECT_EQ(a.diffPreload, 6);
        EXPECT_EQ(a.pressureLeft, 180);
        EXPECT_EQ(a.pressureRight, 180);
        EXPECT_FLOAT_EQ(a.springRate, 50000);
    }
    EXPECT_EQ(s.axles[0].tyreType, 7);          // 9 clamped
    EXPECT_EQ(s.axles[0].tyreTemperature, 20);  // no optimum for type 9: clamped
    EXPECT_EQ(s.axles[1].tyreType, 2);
    EXPECT_EQ(s.axles[1].tyreTemperature, 100);  // the optimum of type 2
}

TEST(CarSetupFile, SubVersion1ReadsBytesButConvertsCambersAndPressures) {
    // A version 251 body opens with its sub-version, here 1. Many fields are already coded bytes,
    // but brake balance and wings are still wide numbers, cambers radians and pressures pascals.
    Bytes b;
    b.U8(1).U8(0).U8(0).U8(0).U8(0x81).U8(3).U8(60).U8(1);
    // 655 * 70 = 45850 is the brake balance that counts; none of the bytes in the next line is 70,
    // so taking the balance from there would show.
    b.F32(1800).F32(0).I16(655 * 70).I16(0).I16(655 * 8).I16(655 * 4);
    b.U8(25).U8(90).U8(33).U8(12).U8(0).U8(5).U8(0).U8(60).I16(2222);
    b.I16(31000);
    for (int g = 1; g <= 6; ++g) b.I16(g * 2000);
    b.U8(1).U8(2).U8(50).U8(9);
    for (int i = 0; i < 2; ++i) {
        b.F32(0.01f).F32(40000).F32(2000).F32(2500).F32(0).F32(0);
        b.U8(8).U8(0).U8(i == 0 ? 5 : 6).U8(0);
        b.F32(i == 0 ? 0.0f : Pi / 90);  // camber 0 and +2 degrees
        b.U8(1).U8(5).U8(30).U8(30);
        b.F32(210000.4f);
    }
    CarSetup s = ValidSetup();
    size_t left = 1;
    ASSERT_TRUE(ReadBodyFrom(b, 251, s, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(s.flags, 0x81);
    EXPECT_EQ(s.addedMassPosition, 60);
    EXPECT_EQ(s.brakeBalance, 70);  // from the wide value; the byte is skipped
    EXPECT_EQ(s.maxSteeringLock, 25);
    EXPECT_EQ(s.tcSlipTarget, 50);
    EXPECT_EQ(s.gearCodes[6], 2222);
    EXPECT_EQ(s.finalDriveCode, 31000);
    EXPECT_EQ(s.axles[0].camberLeft, 45);
    EXPECT_EQ(s.axles[1].camberLeft, 65);
    EXPECT_EQ(s.axles[1].camberRight, 65);
    EXPECT_EQ(s.axles[0].tyreTemperature, 50);  // optimum of type 5
    EXPECT_EQ(s.axles[1].tyreTemperature, 50);
    EXPECT_EQ(s.axles[0].diffType, 1);
    EXPECT_EQ(s.axles[0].diffPreload, 10);  // current format: not recomputed
    EXPECT_EQ(s.axles[0].pressureLeft, 210);
}

TEST(CarSetupFile, RefusedBodiesChangeNothing) {
    // With the 200 zero bytes added below, this body is longer than the two built above (136 and
    // 132 bytes), so the sub-version gets it refused and not a short read.
    Bytes sub3;
    sub3.U8(3).U8(0).U8(0).U8(0);
    std::string full = Version249Body().Str();
    // The truncated case loses half of the last pressure, the very end of the body. Everything
    // before it can be read, so a reader that wrote straight into the setup would be caught.
    struct Case {
        const char* what;
        std::string body;
        int version;
    } cases[] = {
        {"sub-version 3", sub3.Str() + std::string(200, '\0'), 251},
        {"truncated", full.substr(0, full.size() - 2), 249},
        {"empty", std::string(), 251},
    };
    for (const Case& c : cases) {
        MessageRecorder recorder;
        CarSetup s = ValidSetup();
        BinaryStream stream;
        stream.OpenBody(c.body.data(), c.body.size());
        EXPECT_FALSE(s.ReadBody(stream, c.version)) << c.what;
        EXPECT_FALSE(s.Differs(ValidSetup())) << c.what;
        EXPECT_TRUE(recorder.messages.empty()) << c.what;
    }
}

TEST(CarSetupFile, LoadRefusesOldAndForeignFiles) {
    TempDir dir;
    // Version 247 is one below the oldest that loads and carries a complete body, so only its
    // number can get it refused.
    std::string old = dir.Write("old.set", Bytes().Header("VQSETT", 247).Str() + Version249Body().Str());
    std::string later = dir.Write("later.set", Bytes().Header("VQSETT", 252).Str());
    std::string foreign = dir.Write("foreign.set", Bytes().Header("QZTENG", 251).Str());
    const std::string body = Version249Body().Str();
    std::string cut = dir.Write("cut.set", Bytes().Header("VQSETT", 249).Str() + body.substr(0, body.size() - 2));
    struct Case {
        std::string path, message;
    } cases[] = {
        {old, "Could not load file " + old},
        {cut, "Could not load file " + cut},  // a body cut short: refused with the load error, the setup kept
        {later, "File was created by a later version : " + later},
        {foreign, "File failed header check : " + foreign},
        {dir.File("missing.set"), "Could not open file : " + dir.File("missing.set")},
    };
    for (const Case& c : cases) {
        MessageRecorder recorder;
        CarSetup s = ValidSetup();
        EXPECT_FALSE(s.Load(c.path.c_str())) << c.path;
        EXPECT_FALSE(s.Differs(ValidSetup()));
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0], c.message);
    }
    // Version 248 shares the layout of 249; a preload of 6 instead of the earlier 10 shows that
    // the old conversion ran.
    std::string v248 = dir.Write("v248.set", Bytes().Header("VQSETT", 248).Str() + Version249Body().Str());
    CarSetup s = ValidSetup();
    EXPECT_TRUE(s.Load(v248.c_str()));
    EXPECT_EQ(s.axles[0].diffPreload, 6);
}

TEST(CarSetupFile, NamedSetupsInsideALargerStream) {
    NamedSetup out{};
    std::strcpy(out.name, "WET QUALIFYING");
    out.setup = ValidSetup();
    TempDir dir;
    std::string path = dir.File("named.bin");
    {
        BinaryStream w;
        ASSERT_TRUE(w.Create(nullptr, path.c_str(), "QZTTST", 252));
        WriteNamedSetup(out, w);
        // Two records in a row test their length: if writer and reader disagreed by a byte, the
        // second name would start in the wrong place.
        WriteNamedSetup(out, w);
        ASSERT_TRUE(w.Close());
    }
    BinaryStream r;
    int version = 0;
    ASSERT_TRUE(r.OpenRead(nullptr, path.c_str(), "QZTTST", version, 252));
    for (int i = 0; i < 2; ++i) {
        NamedSetup in{};
        // The version comes from the enclosing stream. 252 is accepted here, although Load refuses
        // a setup file with that number.
        ASSERT_TRUE(ReadNamedSetup(in, r, version));
        EXPECT_STREQ(in.name, "WET QUALIFYING");
        EXPECT_FALSE(in.setup.Differs(out.setup));
    }
    EXPECT_EQ(r.Remaining(), 0u);
    NamedSetup past{};
    EXPECT_FALSE(ReadNamedSetup(past, r, version));
}

TEST(GearCodes, RatioRule) {
    // The ratio is 0.5 + code * 7 / 65535, so code 30000 stands for about 3.704.
    EXPECT_FLOAT_EQ(GearCodeToRatio(0), 0.5f);
    EXPECT_FLOAT_EQ(GearCodeToRatio(65535), 7.5f);
    EXPECT_NEAR(GearCodeToRatio(32768), 0.5f + 32768 * 7.0f / 65535, 1e-6f);
    // A code step is only about 0.0001, so the inverse has to allow for float error in the ratio.
    // 65535 is left out because the inverse stops at 65534.
    for (uint16_t code : {0, 1, 1234, 30000, 65533, 65534}) EXPECT_EQ(RatioToGearCode(GearCodeToRatio(code)), code);
    EXPECT_EQ(RatioToGearCode(0.1f), 0);
    EXPECT_EQ(RatioToGearCode(100.0f), 65534);
    EXPECT_EQ(RatioToGearCode(std::nanf("")), 0);
}

namespace {

// Reads in binary so that line ends are not translated. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string FileBytes(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

}  // namespace

// What the garage writes, the reader takes back unchanged: written again, the file is the same to the byte.
TEST(CarSetupFile, WrittenReadAndWrittenAgainIsTheSameFile) {
    TempDir dir;
    const std::string first = dir.File("ORB_a.set"), second = dir.File("ORB_b.set");
    CarSetup out = ValidSetup();
    out.flags |= 1;  // symmetric: both sides alike, as the pages keep them
    // Levels the sides. A symmetric flag with unequal sides would make Load refuse the file.
    out.SyncAxleFields();
    ASSERT_TRUE(out.Save(first.c_str()));
    CarSetup in;
    std::memset(&in, 0x5A, sizeof in);
    ASSERT_TRUE(in.Load(first.c_str()));
    EXPECT_FALSE(in.Differs(out));
    ASSERT_TRUE(in.Save(second.c_str()));
    const std::string a = FileBytes(first), b = FileBytes(second);
    // Two files that failed to open would compare as equal; the size check rules that out.
    ASSERT_GT(a.size(), 120u) << "the whole setup is in the file";
    EXPECT_EQ(a, b);
}

// A current file whose values lie outside their ranges is damaged: it is refused with the load message, the
// setup in memory stays as it was and the file is not touched.
TEST(CarSetupFile, OutOfRangeValuesInACurrentFileAreRefused) {
    struct Case {
        const char* what;
        // Save writes the spoilt value as it is, which the test relies on. Older bodies are
        // treated differently: there tyre type 9 is clamped to 7. In the last case a pressure of 1
        // is legal in itself and is wrong only because the symmetric flag is set.
        std::function<void(CarSetup&)> spoil;
    } cases[] = {
        {"brake balance 99", [](CarSetup& s) { s.brakeBalance = 99; }},
        {"tyre type 9", [](CarSetup& s) { s.axles[1].tyreType = 9; }},
        {"camber 91", [](CarSetup& s) { s.axles[0].camberLeft = 91; }},
        {"steering lock 60", [](CarSetup& s) { s.maxSteeringLock = 60; }},
        {"negative spring", [](CarSetup& s) { s.axles[0].springRate = -5.0f; }},
        {"infinite brake torque", [](CarSetup& s) { s.brakeTorque = std::numeric_limits<float>::infinity(); }},
        {"final drive code 65535", [](CarSetup& s) { s.finalDriveCode = 65535; }},
        {"symmetric with unequal sides", [](CarSetup& s) { s.flags |= 1; s.axles[0].pressureRight = 1; }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        CarSetup bad = ValidSetup();
        c.spoil(bad);
        const std::string path = dir.File("ORB_bad.set");
        ASSERT_TRUE(bad.Save(path.c_str())) << c.what;
        const std::string before = FileBytes(path);
        MessageRecorder recorder;
        CarSetup s = ValidSetup();
        // The file holds 20, so a load that copied fields before checking them would differ from
        // `kept`.
        s.addedMass = 33;
        const CarSetup kept = s;
        EXPECT_FALSE(s.Load(path.c_str())) << c.what;
        EXPECT_FALSE(s.Differs(kept)) << c.what;
        ASSERT_EQ(recorder.messages.size(), 1u) << c.what;
        EXPECT_EQ(recorder.messages[0], "Could not load file " + path) << c.what;
        EXPECT_EQ(FileBytes(path), before) << c.what;
    }
    // The untouched setup loads.
    const std::string good = dir.File("ORB_good.set");
    ASSERT_TRUE(ValidSetup().Save(good.c_str()));
    CarSetup s;
    EXPECT_TRUE(s.Load(good.c_str()));
}
