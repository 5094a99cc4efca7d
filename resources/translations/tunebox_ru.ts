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
    <message id="SEARCH">
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message id="TRACK_LIST">
        <source>Tracks</source>
        <translation>Треки</translation>
    </message>
    <message id="DOWNLOAD">
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message id="STATE_QUEUED">
        <source>Waiting to download</source>
        <translation>Ожидает загрузки</translation>
    </message>
    <message id="STATE_SAVING">
        <source>Downloading</source>
        <translation>Загружается</translation>
    </message>
    <message id="STATE_SAVED">
        <source>Downloaded</source>
        <translation>Загружен</translation>
    </message>
    <message id="DELETE">
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message id="HIDE_DELETE">
        <source>Hide the delete button</source>
        <translation>Скрыть кнопку удаления</translation>
    </message>
    <message id="ADD_TO_ALBUM">
        <source>Add to album…</source>
        <translation>Добавить в альбом…</translation>
    </message>
    <message id="NOTHING_FOUND">
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message id="REFRESHING">
        <source>Refreshing</source>
        <translation>Обновление</translation>
    </message>
</context>
</TS>
