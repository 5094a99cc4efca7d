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
    <message id="SEARCH">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="TRACK_LIST">
        <source>Tracks</source>
        <translation>Tracks</translation>
    </message>
    <message id="DOWNLOAD">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="STATE_QUEUED">
        <source>Waiting to download</source>
        <translation>Waiting to download</translation>
    </message>
    <message id="STATE_SAVING">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="STATE_SAVED">
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message id="DELETE">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="HIDE_DELETE">
        <source>Hide the delete button</source>
        <translation>Hide the delete button</translation>
    </message>
    <message id="ADD_TO_ALBUM">
        <source>Add to album…</source>
        <translation>Add to album…</translation>
    </message>
    <message id="NOTHING_FOUND">
        <source>Nothing found</source>
        <translation>Nothing found</translation>
    </message>
    <message id="REFRESHING">
        <source>Refreshing</source>
        <translation>Refreshing</translation>
    </message>
</context>
</TS>
