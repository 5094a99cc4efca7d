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
    <message id="OFFLINE">
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message id="OFFLINE_HINT">
        <source>No connection to the network. Downloaded tracks play; the lists come back by themselves.</source>
        <translation>No connection to the network. Downloaded tracks play; the lists come back by themselves.</translation>
    </message>
    <message id="OFFLINE_LIST">
        <source>No connection. Downloaded tracks play; the list comes back by itself.</source>
        <translation>No connection. Downloaded tracks play; the list comes back by itself.</translation>
    </message>
    <message id="NETWORK_ACTIVITY">
        <source>Talking to the network</source>
        <translation>Talking to the network</translation>
    </message>
    <message id="SETTINGS">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="SECTIONS">
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message id="SETTINGS_BROADCAST">
        <source>Show playing track in status</source>
        <translation>Show playing track in status</translation>
    </message>
    <message id="SETTINGS_AUTOSAVE">
        <source>Save played tracks</source>
        <translation>Save played tracks</translation>
    </message>
    <message id="SETTINGS_WIFI">
        <source>Download over Wi-Fi only</source>
        <translation>Download over Wi-Fi only</translation>
    </message>
    <message id="SETTINGS_TRACK_NOTICE">
        <source>Show a notice when the track changes</source>
        <translation>Show a notice when the track changes</translation>
    </message>
    <message id="SETTINGS_ABOUT">
        <source>About Tunebox</source>
        <translation>About Tunebox</translation>
    </message>
    <message id="SETTINGS_LOGOUT">
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
    <message id="SETTINGS_NO_STORAGE">
        <source>Offline storage is off: the Documents folder of Tunebox cannot be used (it links to a folder that is not yours alone, or is no folder). Downloads last until Tunebox quits.</source>
        <translation>Offline storage is off: the Documents folder of Tunebox cannot be used (it links to a folder that is not yours alone, or is no folder). Downloads last until Tunebox quits.</translation>
    </message>
    <message id="CONFIRM_LOGOUT">
        <source>Sign out of Tunebox? Downloaded tracks and albums stay on this computer.</source>
        <translation>Sign out of Tunebox? Downloaded tracks and albums stay on this computer.</translation>
    </message>
    <message id="CANCEL">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ALBUMS">
        <source>Albums</source>
        <translation>Albums</translation>
    </message>
    <message id="DOWNLOADS">
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message id="RECOMMENDS">
        <source>Recommended</source>
        <translation>Recommended</translation>
    </message>
    <message id="NEW_ALBUM">
        <source>New album</source>
        <translation>New album</translation>
    </message>
    <message id="ENTER_ALBUM_NAME">
        <source>Enter the album's name</source>
        <translation>Enter the album's name</translation>
    </message>
    <message id="CREATE">
        <source>Create</source>
        <translation>Create</translation>
    </message>
    <message id="TRACKS">
        <source>Tracks</source>
        <translation>Tracks</translation>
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
    <message id="NEEDS_NETWORK">
        <source>Needs the network</source>
        <translation>Needs the network</translation>
    </message>
    <message id="STATE_FAILED">
        <source>Download failed, tap to try again</source>
        <translation>Download failed, tap to try again</translation>
    </message>
    <message id="CANCEL_DOWNLOAD">
        <source>Cancel download</source>
        <translation>Cancel download</translation>
    </message>
    <message id="RETRY_DOWNLOAD">
        <source>Try the download again</source>
        <translation>Try the download again</translation>
    </message>
    <message id="DELETE">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="ALBUMS_EMPTY">
        <source>No albums yet. Press + to make one, then put downloaded tracks into it.</source>
        <translation>No albums yet. Press + to make one, then put downloaded tracks into it.</translation>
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
    <message id="PLAYER_VOLUME">
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message id="PLAYER_REPEAT_ON">
        <source>Repeat the track: on</source>
        <translation>Repeat the track: on</translation>
    </message>
    <message id="PLAYER_REPEAT_OFF">
        <source>Repeat the track: off</source>
        <translation>Repeat the track: off</translation>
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
    <message id="SHUFFLE">
        <source>Shuffle</source>
        <translation>Shuffle</translation>
    </message>
</context>
</TS>
