<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>tunebox</name>
    <message id="AUTH">
        <source>Sign in</source>
        <translation>Вход</translation>
    </message>
    <message id="ALL">
        <source>All tracks</source>
        <translation>Все треки</translation>
    </message>
    <message id="BACK">
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message id="AUTH_PAGE">
        <source>Sign-in page</source>
        <translation>Страница входа</translation>
    </message>
    <message id="AUTH_LOADING">
        <source>Loading the page</source>
        <translation>Страница загружается</translation>
    </message>
    <message id="AUTH_FAILED">
        <source>The sign-in page could not be opened. Check the connection; it opens again by itself once the network answers.</source>
        <translation>Не удалось открыть страницу входа. Проверьте подключение: страница откроется сама, как только сеть ответит.</translation>
    </message>
    <message id="AUTH_RETRY">
        <source>Try again</source>
        <translation>Повторить</translation>
    </message>
    <message id="NETWORK_ACTIVITY">
        <source>Talking to the network</source>
        <translation>Обмен данными с сетью</translation>
    </message>
    <message id="PLAYER_PANEL">
        <source>Player</source>
        <translation>Плеер</translation>
    </message>
    <message id="PLAYER_POSITION">
        <source>Position in the track</source>
        <translation>Позиция в треке</translation>
    </message>
    <message id="PLAYER_PLAY">
        <source>Play</source>
        <translation>Играть</translation>
    </message>
    <message id="PLAYER_PAUSE">
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message id="PLAYER_REPEAT_ON">
        <source>Repeat the track: on</source>
        <translation>Повтор трека: включён</translation>
    </message>
    <message id="PLAYER_REPEAT_OFF">
        <source>Repeat the track: off</source>
        <translation>Повтор трека: выключен</translation>
    </message>
</context>
</TS>
