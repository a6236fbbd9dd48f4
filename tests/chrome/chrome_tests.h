// The test classes of the chrome layer, run one after another by main.cpp.
#pragma once

class QObject;

QObject* NewHitTestTests();
QObject* NewFramelessTests();
QObject* NewHoverTests();
QObject* NewShadowTests();
