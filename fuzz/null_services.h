// Service objects that accept every call and do nothing: the fuzz target drives the invokers
// with them, so only the reading of the bytes is under test.
#pragma once

#include "contract/Lib_Intf.h"

namespace fuzz {

using Lib::AnsiString;
using Lib::Integer;

class NullPBX : public Lib::IPBX {
 public:
  Integer Sum(Integer A, Integer B) override { return A ^ B; }
  Lib::DateTime GetServerTime() override { return 45351.5; }
  void Connect() override {}
  void SetAppServer(const AnsiString&) override {}
  bool IsConnected() override { return true; }
  void AutoCallAfter(bool) override {}
  void AutoCallBack(const AnsiString&) override {}
  void SetGroup(const AnsiString&) override {}
  AnsiString GetStatus() override { return "REST"; }
  std::unique_ptr<Lib::TUsers> UserON() override { return nullptr; }
  void Answer() override {}
  void Hangup() override {}
  void Dial(const AnsiString&) override {}
  void Pickup(const AnsiString&) override {}
  void Hold() override {}
  void Login(const AnsiString&, const AnsiString&, const AnsiString&) override {}
  void Logout() override {}
  void Transfer(const AnsiString&) override {}
  std::unique_ptr<Lib::TItems> Events() override {
    auto items = std::make_unique<Lib::TItems>();
    items->Add().set_caller("1001");
    items->Add(nullptr);
    return items;
  }
  void Noti(const AnsiString&, const AnsiString&) override {}
  void DoDone() override {}
  void DoObAfter() override {}
  void DoRest() override {}
  void DoEdu() override {}
  void DoMeal() override {}
  void DoMeet() override {}
  void DoEtc() override {}
  void DoAct() override {}
  void DoNotAct(const AnsiString&) override {}
  void IsEvent(bool) override {}
};

class NullEvn : public Lib::IEvn {
 public:
  void CallAnswer(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                  const AnsiString&, const AnsiString&, const AnsiString&,
                  const AnsiString&) override {}
  void CallDialing(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                   const AnsiString&, const AnsiString&, const AnsiString&, Integer) override {}
  void CallDisconnect(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                      const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                      Integer, Integer, Integer) override {}
  void CallIncoming(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                    const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                    Integer) override {}
  void CallRecorded(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                    const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                    Integer, const AnsiString&, Integer) override {}
  void CallRinging(Integer, const AnsiString&, const AnsiString&, const AnsiString&,
                   const AnsiString&, const AnsiString&, const AnsiString&,
                   const AnsiString&) override {}
  void RequestResult(Integer, const AnsiString&, const AnsiString&) override {}
  void SessionResult(Integer) override {}
};

}  // namespace fuzz
