// The URI-to-number map a host hands an LV2 plugin, for our own hosts: the
// preset reader and the plugin's tests. Numbers count from 1 in the order
// the URIs are first seen.
#pragma once
#include <lv2/urid/urid.h>

#include <map>
#include <string>

class UridMap {
 public:
  UridMap() : feature_{LV2_URID__map, &map_} { map_ = {this, &UridMap::mapUri}; }
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  const LV2_Feature* feature() const { return &feature_; }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID id(const char* uri) { return mapUri(this, uri); }

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    const auto found = self->ids_.find(uri);
    if (found != self->ids_.end()) return found->second;
    const LV2_URID id = static_cast<LV2_URID>(self->ids_.size() + 1);
    self->ids_[uri] = id;
    return id;
  }
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_;
  LV2_Feature feature_;
};
