// The driver module zrSc2Usd.so as a COM server: its entries, class factory and aggregation.
#include <gtest/gtest.h>

#include "sti/sti.h"
#include "stiusd/camera_usd.h"
#include "winplat/com.h"
#include "winplat/module.h"

namespace {

// An outer object that aggregates the driver as the Still Image service does.
class Outer final : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  LONG refs = 1;
  IUnknown* inner = nullptr;
};

class StiUsdModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("zrSc2Usd.dll");
    ASSERT_NE(module_, nullptr);
    getClassObject_ = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnload_, nullptr);
    ASSERT_EQ(getClassObject_(CLSID_CameraUsd, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
  }
  void TearDown() override {
    if (factory_) factory_->Release();
    FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  DllGetClassObjectProc getClassObject_ = nullptr;
  DllCanUnloadNowProc canUnload_ = nullptr;
  IClassFactory* factory_ = nullptr;
};

TEST_F(StiUsdModuleTest, EntriesAndFactory) {
  // The driver does not register itself: its class comes with the device's setup information.
  EXPECT_EQ(GetProcAddress(module_, "DllRegisterServer"), nullptr);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(IID_IStiUSD, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  EXPECT_EQ(factory_->QueryInterface(IID_IStiUSD, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  EXPECT_EQ(canUnload_(), S_OK);
  factory_->LockServer(TRUE);
  EXPECT_EQ(canUnload_(), S_FALSE);
  factory_->LockServer(FALSE);
  IStiUSD* usd = nullptr;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
  EXPECT_EQ(canUnload_(), S_FALSE);  // an object lives
  // Its identity is the non-delegating IUnknown; both answer each other.
  IUnknown* identity = nullptr;
  ASSERT_EQ(usd->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_NE(static_cast<void*>(identity), static_cast<void*>(usd));
  IStiUSD* again = nullptr;
  ASSERT_EQ(identity->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, usd);
  EXPECT_EQ(identity->QueryInterface(IID_IStillImageW, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(again->Release(), 2u);
  EXPECT_EQ(identity->Release(), 1u);
  EXPECT_EQ(usd->Release(), 0u);
  EXPECT_EQ(canUnload_(), S_OK);
  // A failed query destroys the object it made.
  EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IStillImageW, &p), E_NOINTERFACE);
  EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(StiUsdModuleTest, AggregationRules) {
  Outer outer;
  void* p = reinterpret_cast<void*>(1);
  // An aggregating caller must ask for the inner object's own IUnknown.
  EXPECT_EQ(factory_->CreateInstance(&outer, IID_IStiUSD, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.refs, 1);  // the inner object counts on itself
  IStiUSD* usd = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
  EXPECT_EQ(outer.refs, 2);  // the interface handed out counts on the outer object
  usd->AddRef();
  EXPECT_EQ(outer.refs, 3);
  usd->Release();
  IUnknown* viaUsd = nullptr;
  ASSERT_EQ(usd->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaUsd)), S_OK);
  EXPECT_EQ(viaUsd, &outer);  // the driver's IUnknown slots are the outer object's
  viaUsd->Release();
  usd->Release();
  EXPECT_EQ(outer.refs, 1);
  EXPECT_EQ(canUnload_(), S_FALSE);
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(canUnload_(), S_OK);
}

}  // namespace
