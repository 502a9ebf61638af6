#include "com/enumerators.h"

#include <new>

namespace com {

namespace {

// The reference an enumerator holds on each item, and the one it hands out with each copy.
void addRef(CONNECTDATA& item) {
  if (item.pUnk) item.pUnk->AddRef();
}
void release(CONNECTDATA& item) {
  if (item.pUnk) item.pUnk->Release();
}
void addRef(IConnectionPoint* item) {
  if (item) item->AddRef();
}
void release(IConnectionPoint* item) {
  if (item) item->Release();
}

template <class EnumInterface, class Item>
class Enumerator final : public EnumInterface {
 public:
  Enumerator(REFIID iid, std::vector<Item> items, std::size_t position)
      : iid_(iid), items_(std::move(items)), position_(position) {
    for (Item& item : items_) addRef(item);
  }
  ~Enumerator() {
    for (Item& item : items_) release(item);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *out = static_cast<EnumInterface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position_ < items_.size()) {
      out[done] = items_[position_++];
      addRef(out[done]);
      ++done;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const std::size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(EnumInterface** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Enumerator(iid_, items_, position_);
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
  }

 private:
  IID iid_;
  std::vector<Item> items_;
  std::size_t position_;
  ULONG refs_ = 0;
};

template <class EnumInterface, class Item>
ComPtr<EnumInterface> make(REFIID iid, std::vector<Item> items) {
  return ComPtr<EnumInterface>(new Enumerator<EnumInterface, Item>(iid, std::move(items), 0));
}

}  // namespace

ComPtr<IEnumConnections> enumerateConnections(const std::vector<Connection>& connections) {
  std::vector<CONNECTDATA> items;
  for (const Connection& c : connections) items.push_back(CONNECTDATA{c.sink.get(), c.cookie});
  return make<IEnumConnections>(IID_IEnumConnections, std::move(items));
}

ComPtr<IEnumConnectionPoints> enumerateConnectionPoints(
    const std::vector<ComPtr<IConnectionPoint>>& points) {
  std::vector<IConnectionPoint*> items;
  for (const auto& p : points) items.push_back(p.get());
  return make<IEnumConnectionPoints>(IID_IEnumConnectionPoints, std::move(items));
}

}  // namespace com
