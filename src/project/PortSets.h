#pragma once
// Settings sets of the five port kinds. Start-up builds them right after
// TFileLoad::Init, before the instrument kinds' sets: serial, UDP receive,
// UDP send, MQTT, replay. Ports created by project loading get their kind's set in
// FLSetPort; a port created elsewhere (start-up, the interface sheet) is
// saved with the set built for its class all the same.

class TFLSet;

extern TFLSet* FLSetComPort;
extern TFLSet* FLSetUDPRecv;
extern TFLSet* FLSetUDPSend;
extern TFLSet* FLSetMQTT;
extern TFLSet* FLSetReplay;

void InitPortSets();
