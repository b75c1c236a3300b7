// TestSkinStream.h — the bytes of a skin stream for tests: one collection object named
// "DefaultSkin" holding the given items, as the root collection reads a skin.
#pragma once

#include "ComponentStream.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> SkinStreamBytes(std::vector<TStreamCollectionItem> items,
                                            const std::wstring &className = L"TORBResourceCollection") {
    TStreamObject root;
    root.ClassName = className;
    root.Name = L"DefaultSkin";
    root.Properties.push_back({L"Items", TStreamValue::Collection(std::move(items))});
    TMemoryStream stream;
    WriteComponentStream(&stream, root);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}
