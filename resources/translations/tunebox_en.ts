<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>tunebox</name>
    <message id="AUTH">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="ALL">
        <source>All tracks</source>
        <translation>All tracks</translation>
    </message>
    <message id="BACK">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="AUTH_PAGE">
        <source>Sign-in page</source>
        <translation>Sign-in page</translation>
    </message>
    <message id="AUTH_LOADING">
        <source>Loading the page</source>
        <translation>Loading the page</translation>
    </message>
    <message id="AUTH_FAILED">
        <source>The sign-in page could not be opened. Check the connection; it opens again by itself once the network answers.</source>
        <translation>The sign-in page could not be opened. Check the connection; it opens again by itself once the network answers.</translation>
    </message>
    <message id="AUTH_RETRY">
        <source>Try again</source>
        <translation>Try again</translation>
    </message>
    <message id="NETWORK_ACTIVITY">
        <source>Talking to the network</source>
        <translation>Talking to the network</translation>
    </message>
    <message id="PLAYER_PANEL">
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message id="PLAYER_POSITION">
        <source>Position in the track</source>
        <translation>Position in the track</translation>
    </message>
    <message id="PLAYER_PLAY">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="PLAYER_PAUSE">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="PLAYER_REPEAT_ON">
        <source>Repeat the track: on</source>
        <translation>Repeat the track: on</translation>
    </message>
    <message id="PLAYER_REPEAT_OFF">
        <source>Repeat the track: off</source>
        <translation>Repeat the track: off</translation>
    </message>
</context>
</TS>
