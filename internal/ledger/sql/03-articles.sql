-- why: an expense article is an account of the book that a person may assign an expense to; its
-- name is the account's title, so a renamed article is read under its new name in earlier
-- entries too. A removed article is offered no more, but postings to it are still accepted and
-- read under its name; articles are never deleted.

create or replace function ledger.articles()
returns table (account text, title text)
language sql stable as $$
  select r.account, a.title
    from ledger.articles r
    join ledger.accounts a on a.code = r.account
   where r.removed_at is null
   order by r.place
$$;

create or replace function ledger.all_articles()
returns table (account text, title text, removed boolean)
language sql stable as $$
  select r.account, a.title, r.removed_at is not null
    from ledger.articles r
    join ledger.accounts a on a.code = r.account
   order by r.place
$$;

-- why: two accounts of one name could not be told apart in lists and reports, so a name is
-- compared without regard to case with every account of the book, not only with articles.
create or replace function ledger.article_name(p_title text, p_account text default null) returns text
language plpgsql stable as $$
declare
  v_name text := btrim(regexp_replace(coalesce(p_title, ''), '[\s\u00a0\u2007\u202f]+', ' ', 'g'));
  v_other record;
begin
  if v_name = '' then
    raise exception using errcode = 'ZB001', column = 'title',
      message = 'Впишите, как называется статья, например «Музыка».';
  end if;
  if char_length(v_name) > 60 then
    raise exception using errcode = 'ZB001', column = 'title', message = 'Имя статьи — не длиннее 60 знаков.';
  end if;
  select a.title, r.account is not null as article, r.removed_at is not null as removed into v_other
    from ledger.accounts a
    left join ledger.articles r on r.account = a.code
   where lower(a.title collate "ru-RU-x-icu") = lower(v_name collate "ru-RU-x-icu")
     and a.code is distinct from p_account
   order by r.account is null, a.code
   limit 1;
  if v_other.title is null then
    return v_name;
  elsif v_other.removed then
    raise exception using errcode = 'ZB001', column = 'title',
      message = format('Статья «%s» уже есть среди убранных — верните её.', v_other.title);
  elsif v_other.article then
    raise exception using errcode = 'ZB001', column = 'title', message = format('Статья «%s» уже есть.', v_other.title);
  else
    raise exception using errcode = 'ZB001', column = 'title',
      message = format('Имя «%s» уже занято в учёте программы — назовите статью иначе.', v_other.title);
  end if;
end
$$;

-- why: the list is edited by one at a time: two people adding one name at once would otherwise
-- make two articles. Places are never freed, so a code once given is never given again.
create or replace function ledger.add_article(p_title text) returns text
language plpgsql as $$
declare
  v_name text;
  v_place smallint;
begin
  lock table ledger.articles in share row exclusive mode;
  v_name := ledger.article_name(p_title);
  v_place := coalesce((select max(r.place) from ledger.articles r), 0) + 1;
  insert into ledger.accounts (code, title, kind) values ('article_' || v_place, v_name, 'expense');
  insert into ledger.articles (account, place) values ('article_' || v_place, v_place);
  return v_name;
end
$$;

create or replace function ledger.rename_article(p_account text, p_title text) returns text
language plpgsql as $$
declare
  v_name text;
begin
  lock table ledger.articles in share row exclusive mode;
  if not exists (select 1 from ledger.articles r where r.account = p_account) then
    raise exception using errcode = 'ZB001', message = 'Такой статьи нет — обновите страницу.';
  end if;
  v_name := ledger.article_name(p_title, p_account);
  update ledger.accounts set title = v_name where code = p_account;
  return v_name;
end
$$;

-- why: whether the article may be removed is the caller's to know; the caller checks it while
-- the article's row is locked here, so a second person removing or bringing it back waits.
create or replace function ledger.set_article_removed(p_account text, p_removed boolean) returns text
language plpgsql as $$
declare
  v_title text;
begin
  -- why: a missing flag is no flag: read as false it would bring the article back
  if p_removed is null then
    raise exception using errcode = '22023', message = format('article %s is neither removed nor back', p_account);
  end if;
  update ledger.articles r
     set removed_at = case when p_removed then coalesce(r.removed_at, now()) end
   where r.account = p_account;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Такой статьи нет — обновите страницу.';
  end if;
  select a.title into v_title from ledger.accounts a where a.code = p_account;
  return v_title;
end
$$;
