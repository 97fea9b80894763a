/*
 * Drives the map node store, TMapData, against a real ini file in a temporary directory. Nodes go
 * in through WriteNode and are then read back, searched for, checked for duplicates or deleted.
 * The first test also opens the file beside the store, to check the section name and to append a
 * section WriteNode did not produce. Googletest builds a new fixture, and so a new directory, for
 * each test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "compat/inifile.h"
#include "emap/unMapCore.h"

namespace {

struct MapStoreTest : ::testing::Test {
  QTemporaryDir dir;
  // The temporary directory starts empty, so the store is handed a Map folder that does not exist
  // yet.
  std::string folder() const { return dir.path().toStdString() + "/Map"; }
  TMapNode Node(int id, int map, int channel, std::uint16_t port, const std::string& site) {
    TMapNode n;
    n.NodeId = id;
    n.MapId = map;
    n.NodeType = 1;
    n.NodeValue = channel;
    n.Port = port;
    n.Site = site;
    return n;
  }
};

TEST_F(MapStoreTest, NodesRoundTripUnderTheirSectionAndReadDefaultsWhenKeysAreMissing) {
  TMapData store(folder());
  TMapNode written = Node(5, 2, 3, 65535, "192.168.1.64");
  written.AlarmDevice = 7;
  written.AlarmHost = "cam.example";
  written.AlarmCam = 4;
  ASSERT_TRUE(store.WriteNode(written));
  compat::TIniFile ini(store.FilePath());
  // The id is padded to two digits in the section name: 5 gives MAP05, while 10009 gives MAP10009.
  EXPECT_TRUE(ini.SectionExists("MAP05"));
  EXPECT_EQ(ini.ReadString("MAP05", "Port", ""), "65535");

  TMapNode read;
  ASSERT_TRUE(store.ReadNode(5, read));
  EXPECT_EQ(read.MapId, 2);
  EXPECT_EQ(read.NodeValue, 3);
  EXPECT_EQ(read.Port, 65535);
  EXPECT_EQ(read.Site, "192.168.1.64");
  EXPECT_EQ(read.AlarmDevice, 7);
  EXPECT_EQ(read.AlarmHost, "cam.example");
  EXPECT_EQ(read.AlarmCam, 4);

  {
    // The inner block closes the stream, which flushes the new section to disk before the store
    // reads it.
    std::ofstream f(store.FilePath(), std::ios::app);
    f << "[MAP10009]\r\nSite=x\r\nPort=99999\r\n";
  }
  // The struct still holds node 5, so the expected defaults also prove that old values such as
  // MapId 2 are overwritten.
  ASSERT_TRUE(store.ReadNode(10009, read));
  EXPECT_EQ(read.MapId, -1);
  EXPECT_EQ(read.NodeId, -1);
  EXPECT_EQ(read.NodeType, 0);
  EXPECT_EQ(read.NodeValue, 0);
  EXPECT_EQ(read.Port, 0) << "a port outside 16 bits reads as none";
  EXPECT_EQ(read.AlarmCam, -1);
  EXPECT_FALSE(store.ReadNode(77, read));
}

TEST_F(MapStoreTest, FindNodeWalksFromTheLastSectionAndIgnoresThePort) {
  TMapData store(folder());
  store.WriteNode(Node(10000, 0, 1, 8000, "10.0.0.1"));
  store.WriteNode(Node(10001, 0, 1, 9000, "10.0.0.1"));
  store.WriteNode(Node(10002, 0, 2, 8000, "10.0.0.1"));
  // Nodes 10000 and 10001 differ only in port; the later section wins.
  EXPECT_EQ(store.FindNode("10.0.0.1", 1, 1), 10001);
  EXPECT_EQ(store.FindNode("10.0.0.1", 1, 2), 10002);
  EXPECT_EQ(store.FindNode("10.0.0.2", 1, 1), -1);
  EXPECT_EQ(store.FindNode("10.0.0.1", 1, 3), -1);
  EXPECT_EQ(store.FindNode("10.0.0.1", 2, 1), -1);
}

TEST_F(MapStoreTest, NodeExistsComparesThePortAndSkipsTheNodesOwnSection) {
  TMapData store(folder());
  const TMapNode own = Node(10000, 0, 1, 8000, "10.0.0.1");
  store.WriteNode(own);
  EXPECT_FALSE(store.NodeExists(own)) << "its own section is the only match";
  TMapNode other = own;
  other.NodeId = 10001;
  EXPECT_TRUE(store.NodeExists(other));
  other.Port = 8001;
  EXPECT_FALSE(store.NodeExists(other));
  // Starting again from own restores port 8000, leaving the map as the only difference besides the
  // id.
  other = own;
  other.NodeId = 10001;
  other.MapId = 1;
  EXPECT_FALSE(store.NodeExists(other)) << "another map may show the same camera";
}

TEST_F(MapStoreTest, DeletingAMapKeepsOtherMapsAndAMissingFileReadsAsEmpty) {
  TMapData store(folder());
  EXPECT_FALSE(store.DeleteMap(0));
  EXPECT_EQ(store.FindNode("10.0.0.1", 1, 1), -1);
  EXPECT_FALSE(store.NodeExists(Node(1, 0, 1, 1, "10.0.0.1")));
  store.WriteNode(Node(10000, 0, 1, 8000, "a"));
  store.WriteNode(Node(10001, 1, 1, 8000, "b"));
  store.WriteNode(Node(10002, 0, 2, 8000, "c"));
  // The two sections of map 0 lie on either side of 10001, which must survive.
  EXPECT_TRUE(store.DeleteMap(0));
  TMapNode n;
  EXPECT_FALSE(store.ReadNode(10000, n));
  EXPECT_FALSE(store.ReadNode(10002, n));
  EXPECT_TRUE(store.ReadNode(10001, n));
  EXPECT_TRUE(store.DeleteNode(10001));
  EXPECT_FALSE(store.DeleteNode(10001));
}

}  // namespace
