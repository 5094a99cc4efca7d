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
</context>
</TS>
