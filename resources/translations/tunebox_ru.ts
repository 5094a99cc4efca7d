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
    <message id="OFFLINE">
        <source>Offline</source>
        <translation>Нет сети</translation>
    </message>
    <message id="OFFLINE_HINT">
        <source>No connection to the network. Downloaded tracks play; the lists come back by themselves.</source>
        <translation>Нет соединения с сетью. Скачанные треки играют, списки вернутся сами.</translation>
    </message>
    <message id="OFFLINE_LIST">
        <source>No connection. Downloaded tracks play; the list comes back by itself.</source>
        <translation>Нет соединения. Скачанные треки играют, список вернётся сам.</translation>
    </message>
    <message id="NETWORK_ACTIVITY">
        <source>Talking to the network</source>
        <translation>Обмен данными с сетью</translation>
    </message>
    <message id="SETTINGS">
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message id="SECTIONS">
        <source>Sections</source>
        <translation>Разделы</translation>
    </message>
    <message id="SETTINGS_BROADCAST">
        <source>Show playing track in status</source>
        <translation>Транслировать в статус</translation>
    </message>
    <message id="SETTINGS_AUTOSAVE">
        <source>Save played tracks</source>
        <translation>Сохранять прослушанное</translation>
    </message>
    <message id="SETTINGS_WIFI">
        <source>Download over Wi-Fi only</source>
        <translation>Загружать только по Wi-Fi</translation>
    </message>
    <message id="SETTINGS_TRACK_NOTICE">
        <source>Show a notice when the track changes</source>
        <translation>Показывать уведомление о смене трека</translation>
    </message>
    <message id="SETTINGS_ABOUT">
        <source>About Tunebox</source>
        <translation>О приложении</translation>
    </message>
    <message id="SETTINGS_LOGOUT">
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
    <message id="SETTINGS_NO_STORAGE">
        <source>Offline storage is off: the Documents folder of Tunebox cannot be used (it links to a folder that is not yours alone, or is no folder). Downloads last until Tunebox quits.</source>
        <translation>Хранилище отключено: папку Documents программы Tunebox нельзя использовать (это ссылка на папку, которая принадлежит не только вам, или вовсе не папка). Загрузки сохраняются до выхода из Tunebox.</translation>
    </message>
    <message id="CONFIRM_LOGOUT">
        <source>Sign out of Tunebox? Downloaded tracks and albums stay on this computer.</source>
        <translation>Выйти из Tunebox? Загруженные треки и альбомы останутся на этом компьютере.</translation>
    </message>
    <message id="CANCEL">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ALBUMS">
        <source>Albums</source>
        <translation>Альбомы</translation>
    </message>
    <message id="DOWNLOADS">
        <source>Downloads</source>
        <translation>Загрузки</translation>
    </message>
    <message id="RECOMMENDS">
        <source>Recommended</source>
        <translation>Рекомендации</translation>
    </message>
    <message id="NEW_ALBUM">
        <source>New album</source>
        <translation>Новый альбом</translation>
    </message>
    <message id="ENTER_ALBUM_NAME">
        <source>Enter the album's name</source>
        <translation>Введите название альбома</translation>
    </message>
    <message id="CREATE">
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message id="TRACKS">
        <source>Tracks</source>
        <translation>Треков</translation>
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
    <message id="NEEDS_NETWORK">
        <source>Needs the network</source>
        <translation>Нужна сеть</translation>
    </message>
    <message id="STATE_FAILED">
        <source>Download failed, tap to try again</source>
        <translation>Загрузка не удалась, нажмите, чтобы повторить</translation>
    </message>
    <message id="CANCEL_DOWNLOAD">
        <source>Cancel download</source>
        <translation>Отменить загрузку</translation>
    </message>
    <message id="RETRY_DOWNLOAD">
        <source>Try the download again</source>
        <translation>Повторить загрузку</translation>
    </message>
    <message id="DELETE">
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message id="ALBUMS_EMPTY">
        <source>No albums yet. Press + to make one, then put downloaded tracks into it.</source>
        <translation>Альбомов пока нет. Нажмите +, чтобы создать альбом, и добавьте в него загруженные треки.</translation>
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
    <message id="PLAYER_VOLUME">
        <source>Volume</source>
        <translation>Громкость</translation>
    </message>
    <message id="PLAYER_REPEAT_ON">
        <source>Repeat the track: on</source>
        <translation>Повтор трека: включён</translation>
    </message>
    <message id="PLAYER_REPEAT_OFF">
        <source>Repeat the track: off</source>
        <translation>Повтор трека: выключен</translation>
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
    <message id="SHUFFLE">
        <source>Shuffle</source>
        <translation>Перемешать</translation>
    </message>
</context>
</TS>
